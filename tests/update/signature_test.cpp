// Package signatures made by the real minisign program, and every way one can
// fail to prove a package.

#include "update/signature.hpp"

#include <gtest/gtest.h>

#include "minisign_keys.hpp"

namespace vantorel::update {
namespace {

using testing::MinisignKey;
using vantorel::testing::read_text;
using testing::to_base64;
using vantorel::testing::write_text;

// 64 * 1048576 = 67108864 bytes, far above the small packages made here, so that `check` does not
// run into the size limit.
constexpr std::uint64_t kLimit = 64 << 20;

// Gives a test its own folder, a fresh key pair and a package to sign. The path under test is the
// updater's: public key setting, signature text from the manifest, opened file, verification.
class SignatureTest : public ::testing::Test {
protected:
    // The key is parsed here and not in a constructor because a fatal failure in `SetUp` makes
    // gtest skip the test's body, which could do nothing useful without the key.
    void SetUp() override {
        // 200000 + 13 = 200013 bytes, with no line feed among them.
        write_text(package_, std::string(200000, 'v') + "package bytes");
        auto parsed = parse_public_key(key_.public_key_setting());
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        public_key_ = *parsed;
    }

    // The outcome of checking `file` against a manifest's signature text.
    Result<void> check(const std::string& signature_file, const std::filesystem::path& file) const {
        // Encoded first, since a manifest carries the signature file as Base64. The first step
        // that fails hands its error on, so one comparison covers parsing, opening and verifying.
        // The signature is parsed before the file is opened.
        auto signature = parse_signature(to_base64(signature_file));
        if (!signature) return signature.failure();
        auto package = PackageFile::open(file);
        if (!package) return package.failure();
        return verify_package(public_key_, *signature, *package, kLimit);
    }

    // Must stay the first member: `key_` and `package_` are initialised from its path, and members
    // are built in the order of their declaration. Being destroyed last, it also outlives them.
    vantorel::testing::TemporaryDirectory folder_;
    // Building this runs the minisign program, so the tests of this fixture need it installed.
    MinisignKey key_{folder_.path(), "release"};
    std::filesystem::path package_ = folder_.path() / "vantorel-1.3.3-linux-x86_64.tar.gz";
    PublicKey public_key_;
};

TEST_F(SignatureTest, TheKeySettingIsTheBase64OfThePublicKeyFile) {
    // 152 characters are 38 groups of four, which stand for 112 to 114 bytes: a comment line and a
    // key line together, not the bare key.
    EXPECT_EQ(key_.public_key_setting().size(), 152u);
}

TEST_F(SignatureTest, PrehashedAndLegacySignaturesVerify) {
    // `sign` returns the text of the signature, so this one stays usable after the second call
    // below has replaced the file on disk.
    const auto prehashed = key_.sign(package_);
    ASSERT_TRUE(parse_signature(to_base64(prehashed))->prehashed);
    EXPECT_TRUE(check(prehashed, package_).ok()) << check(prehashed, package_).error();
    const auto legacy = key_.sign(package_, true);
    ASSERT_FALSE(parse_signature(to_base64(legacy))->prehashed);
    EXPECT_TRUE(check(legacy, package_).ok()) << check(legacy, package_).error();
    // The untrusted comment is what its name says.
    auto relabelled = prehashed;
    // Replaces the first line up to its line feed, which stays, so the text still has four lines.
    relabelled.replace(0, prehashed.find('\n'), "untrusted comment: anything at all");
    EXPECT_TRUE(check(relabelled, package_).ok());
}

TEST_F(SignatureTest, CrlfLineEndingsInTheSignatureFileStillVerify) {
    for (const bool legacy : {false, true}) {
        std::string crlf;
        // Puts a carriage return before each line feed. The trusted comment is covered by the
        // global signature, so the parser has to drop the line ending's carriage return while
        // keeping the tab inside the comment; losing either rule would break verification.
        for (const char c : key_.sign(package_, legacy, "timestamp:1\tfile:x")) crlf += c == '\n' ? "\r\n" : std::string(1, c);
        const auto outcome = check(crlf, package_);
        EXPECT_TRUE(outcome.ok()) << outcome.error();
    }
    // Wrapped Base64, as the base64 tool writes it, is the same text.
    auto wrapped = to_base64(key_.sign(package_));
    // The step is 77 because the inserted line feed takes a place itself: the first goes in at 76,
    // the next line fills 77 to 152, and the second goes in at 153.
    for (std::size_t at = 76; at < wrapped.size(); at += 77) wrapped.insert(at, "\n");
    EXPECT_TRUE(parse_signature(wrapped).ok());
}

TEST_F(SignatureTest, EveryTamperingIsRefused) {
    // The name keeps its files apart from those of the fixture's `release` key, which lie in the
    // same folder.
    const MinisignKey other(folder_.path(), "other");
    const auto other_file = folder_.path() / "other.tar.gz";
    write_text(other_file, "some other package");
    const auto good = key_.sign(package_);
    const auto good_legacy = key_.sign(package_, true);

    // The package is altered after signing.
    const auto cut_short = folder_.path() / "cut.tar.gz";
    // Keeps the first 150000 of the 200013 bytes, as a transfer that broke off would.
    write_text(cut_short, read_text(package_).substr(0, 150000));
    const auto crlf_package = folder_.path() / "crlf.tar.gz";
    {
        std::string converted;
        // The package has no line feed of its own, so one is appended for the conversion to act
        // on. The result is the original followed by two more bytes.
        for (const char c : read_text(package_) + "\n") converted += c == '\n' ? "\r\n" : std::string(1, c);
        write_text(crlf_package, converted);
    }
    const auto flipped = folder_.path() / "flipped.tar.gz";
    {
        auto bytes = read_text(package_);
        // Turns one `v` into a `w`. The length is unchanged, so a check of the size alone would
        // miss it.
        bytes[1000] ^= 1;
        write_text(flipped, bytes);
    }

    // The signature is altered.
    std::string edited_comment = good;
    // The searched text is 18 characters long, so the replacement starts at the comment itself.
    // Its 11 characters cover `timestamp:` and the first digit, which becomes 0; the signature of
    // the package is left as it was.
    edited_comment.replace(edited_comment.find("\ntrusted comment: ") + 18, 11, "timestamp:0");
    // Another key's signature that claims our key id: only the id is replaced.
    std::string other_key_with_our_id = other.sign(package_);
    {
        const auto theirs = parse_signature(to_base64(other_key_with_our_id));
        const auto ours = parse_signature(to_base64(good));
        ASSERT_TRUE(theirs.ok() && ours.ok());
        // Rebuilds the 74 bytes of the signature line: two for the prehashed algorithm, eight of
        // our key id, then 64 of the other key's signature. The matching id gets it past the key
        // comparison, so the signature check itself has to refuse it.
        std::string line = "ED";
        line.append(reinterpret_cast<const char*>(ours->key_id.data()), ours->key_id.size());
        line.append(reinterpret_cast<const char*>(theirs->signature.data()), theirs->signature.size());
        // From just after the first line feed to just before the second, so that replacing the
        // line keeps the file at four lines.
        const auto first = other_key_with_our_id.find('\n') + 1;
        const auto end = other_key_with_our_id.find('\n', first);
        other_key_with_our_id.replace(first, end - first, to_base64(line));
    }

    // Each error is the start of the expected text, which lets the case of the other key stop
    // before the ids, since those differ from run to run. The case of three lines cuts after the
    // last line feed but one. Where another key claims our id, its global signature is wrong as
    // well, yet the package's mismatch is what gets reported.
    const struct {
        const char* what;
        std::string signature;
        std::filesystem::path file;
        std::string error;
    } cases[] = {
        {"a signature for another file", key_.sign(other_file), package_, "the package does not match its signature"},
        {"a package cut short", good, cut_short, "the package does not match its signature"},
        {"a package with CRLF line endings", good, crlf_package, "the package does not match its signature"},
        {"a legacy signature, one bit flipped", good_legacy, flipped, "the package does not match its signature"},
        {"a prehashed signature, one bit flipped", good, flipped, "the package does not match its signature"},
        {"another key", other.sign(package_), package_, "the package was signed with another key (key id "},
        {"another key claiming our id", other_key_with_our_id, package_, "the package does not match its signature"},
        {"an edited trusted comment", edited_comment, package_,
         "the signature's trusted comment does not match its global signature"},
        {"three lines", good.substr(0, good.rfind('\n', good.size() - 2) + 1), package_,
         "the package's signature file is not valid: expected four lines"},
        {"an unknown algorithm", [&] {
             auto text = good;
             const auto first = text.find('\n') + 1;
             // Three Base64 characters carry 18 bits, enough to replace both algorithm bytes. The
             // line keeps its length, so it cannot be refused for being too short.
             text.replace(first, 3, "RXT");  // "Ex..." once decoded
             return text;
         }(), package_, "the package's signature file is not valid: the signature algorithm is not supported"},
        {"a missing file", good, folder_.path() / "absent.tar.gz", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        const auto outcome = check(c.signature, c.file);
        ASSERT_FALSE(outcome.ok()) << c.what;
        EXPECT_TRUE(outcome.error().starts_with(c.error)) << c.what << ": " << outcome.error();
    }
}

TEST_F(SignatureTest, AnotherKeyIsNamedByItsId) {
    const MinisignKey other(folder_.path(), "other");
    const auto outcome = check(other.sign(package_), package_);
    ASSERT_FALSE(outcome.ok());
    // minisign prints the ids in its public key file's first line, without
    // the leading zeros.
    const auto id_of = [](const std::filesystem::path& pub) {
        const auto text = read_text(pub);
        const auto at = text.find("public key ") + 11;
        const auto id = text.substr(at, text.find('\n', at) - at);
        return std::string(16 - id.size(), '0') + id;
    };
    // The signer's id comes first, then the one that was expected; swapping them would send a
    // reader after the wrong key.
    EXPECT_EQ(outcome.error(), "the package was signed with another key (key id " + id_of(other.public_file()) +
                                   ", expected " + id_of(key_.public_file()) + ")");
}

TEST_F(SignatureTest, ASignatureThatIsNotBase64GivesTheDecodingText) {
    // Foreign characters, text after the padding and a group without its padding all count as not
    // Base64. None of them is decoded in part.
    for (const std::string text : {"not base64!", "dW50cnVzdGVk=garbage", "RWQ", "@@@@"}) {
        const auto signature = parse_signature(text);
        ASSERT_FALSE(signature.ok()) << text;
        EXPECT_EQ(signature.error(), kSignatureNotBase64) << text;
    }
    // Base64, but of something else.
    const auto other = parse_signature(to_base64("just some text"));
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error(), "the package's signature file is not valid: expected four lines");
}

TEST_F(SignatureTest, ALegacySignatureReadsNoMoreThanTheLimit) {
    auto signature = parse_signature(to_base64(key_.sign(package_, true)));
    ASSERT_TRUE(signature.ok());
    auto package = PackageFile::open(package_);
    ASSERT_TRUE(package.ok());
    // The signature is good and the package has 200013 bytes, so the limit of 1000 is what refuses
    // it. The error names the limit that was passed in.
    const auto outcome = verify_package(public_key_, *signature, *package, 1000);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "the release package is larger than the limit of 1000 bytes");
}

TEST_F(SignatureTest, ALegacySignatureIsRefusedForAPackageOver64MiB) {
    auto signature = parse_signature(to_base64(key_.sign(package_, true)));
    ASSERT_TRUE(signature.ok());
    // Sparse, so the size costs no disk.
    const auto large = folder_.path() / "large.tar.gz";
    write_text(large, "");
    // 67108864 + 1 bytes, the smallest size over the cap for legacy signatures.
    std::filesystem::resize_file(large, (64ull << 20) + 1);
    auto package = PackageFile::open(large);
    ASSERT_TRUE(package.ok());
    // A general limit of 512 MiB lets this file through, which shows that the 64 MiB cap is a
    // separate rule for legacy signatures.
    const auto outcome = verify_package(public_key_, *signature, *package, 512ull << 20);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "a legacy signature is not accepted for a package over 64 MiB");
    // A prehashed one is, and fails only on what it proves.
    auto prehashed = parse_signature(to_base64(key_.sign(package_)));
    ASSERT_TRUE(prehashed.ok());
    EXPECT_EQ(verify_package(public_key_, *prehashed, *package, 512ull << 20).error(),
              "the package does not match its signature");
}

TEST(PublicKey, RefusesWhatIsNotAMinisignPublicKey) {
    // The last two cases are Base64 on the outside and fail further in: one has the key line
    // without the comment line before it, the other a key line of 32 characters. That decodes to
    // 24 bytes, where a minisign key has 42: two for the algorithm, eight for the id and 32 for
    // the key.
    const struct {
        std::string setting;
        std::string error;
    } cases[] = {
        {"", "the updater's public key is not usable: expected two lines"},
        {"%%%", "the updater's public key is not usable: it must be the Base64 contents of a minisign public key file"},
        {to_base64("RWT8r76gWd835BF5vvUlEN/gYD/JvEeqNZk6nUTbUBE4BzDD8G5iO/wi\n"),
         "the updater's public key is not usable: expected two lines"},
        {to_base64("untrusted comment: k\nRWT8r76gWd835BF5vvUlEN/gYD/JvEeq\n"),
         "the updater's public key is not usable: not an Ed25519 key"},
    };
    for (const auto& c : cases) {
        const auto key = parse_public_key(c.setting);
        ASSERT_FALSE(key.ok()) << c.setting;
        EXPECT_EQ(key.error(), c.error) << c.setting;
    }
    // The full key line of 56 characters is accepted, and carriage returns at the line ends do not
    // spoil it.
    EXPECT_TRUE(parse_public_key(to_base64("untrusted comment: k\r\nRWT8r76gWd835BF5vvUlEN/gYD/JvEeqNZk6nUTbUBE4BzDD8G5iO/wi\r\n")).ok());
}

}  // namespace
}  // namespace vantorel::update
