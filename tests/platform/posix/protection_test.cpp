/*
 * Checks that protected data opens again only with the same key file and machine id, and that
 * failures give fixed texts. Each test works in its own temporary folder, where the fixture writes
 * a machine id and the first protect call creates the key file. Protectors are made anew from the
 * same paths wherever a test has to show that the files, not the object, carry the state.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "core/os_error.hpp"
#include "platform/posix/key_file_protection.hpp"
#include "support/temporary_directory.hpp"

namespace vantorel::testing {
namespace {

constexpr char kAppId[] = "com.vantorel.test";

const std::string kBadMessage = "Bad message (os error 74)";

platform::Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

class Protection : public ::testing::Test {
protected:
    Protection() { write_text(machine_id(), "machine-one\n"); }

    // The first id path does not exist, so a protector that works also shows that the next path in
    // the list is tried.
    std::unique_ptr<platform::DataProtection> protection(const fs::path& machine) const {
        return platform::posix::make_key_file_protection(key_folder(), {root_.path() / "missing-id", machine});
    }
    fs::path key_folder() const { return root_.path() / "data" / kAppId; }
    fs::path machine_id() const { return root_.path() / "machine-id"; }

    TemporaryDirectory root_;
};

TEST_F(Protection, RoundTripsAndCreatesAPrivateKeyOnce) {
    const auto p = protection(machine_id());
    const std::string secret = "{\"user_id\":\"u\",\"access_token\":\"secret-token\"}";
    const auto blob = p->protect(bytes_of(secret));
    ASSERT_TRUE(blob.ok()) << blob.error();
    const std::string blob_text(blob->begin(), blob->end());
    EXPECT_EQ(blob_text.find("secret-token"), std::string::npos);

    struct stat st {};
    ASSERT_EQ(::stat((key_folder() / "protection.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    const std::string key = read_text(key_folder() / "protection.key");

    // The same text gives a different blob while the key file stays byte for byte the same, so the
    // difference cannot come from a new key.
    const auto second = p->protect(bytes_of(secret));
    ASSERT_TRUE(second.ok());
    EXPECT_NE(*second, *blob) << "each blob has its own nonce";
    EXPECT_EQ(read_text(key_folder() / "protection.key"), key);

    for (const auto& b : {*blob, *second}) {
        // A new protector opens the blob, so the key has to come from the file and not from the
        // memory of the object that wrote it.
        const auto opened = protection(machine_id())->unprotect(b);
        ASSERT_TRUE(opened.ok()) << opened.error();
        EXPECT_EQ(std::string(opened->begin(), opened->end()), secret);
    }
    const auto empty = p->protect({});
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(p->unprotect(*empty)->empty());
}

TEST_F(Protection, AnythingThatDoesNotOpenIsABadMessage) {
    const auto p = protection(machine_id());
    const auto blob = p->protect(bytes_of("payload"));
    ASSERT_TRUE(blob.ok());

    auto flipped = *blob;
    // One changed bit in the last byte must be enough to refuse the whole blob.
    flipped.back() ^= 1;
    auto wrong_version = *blob;
    wrong_version[0] = 2;
    auto truncated = *blob;
    truncated.resize(truncated.size() - 1);
    std::vector<std::pair<std::string, platform::Bytes>> cases{
        {"empty", {}},
        {"plain json", bytes_of("{\"user_id\":\"u\",\"access_token\":\"a\",\"refresh_token\":\"r\"}")},
        {"damaged", flipped},
        {"other version", wrong_version},
        {"truncated", truncated},
        {"header only", platform::Bytes(blob->begin(), blob->begin() + 25)},
    };
    for (const auto& [name, bytes] : cases) {
        const auto opened = p->unprotect(bytes);
        ASSERT_FALSE(opened.ok()) << name;
        EXPECT_EQ(opened.error(), kBadMessage) << name;
    }
}

TEST_F(Protection, BlobsAreBoundToKeyAndMachine) {
    const auto blob = protection(machine_id())->protect(bytes_of("payload"));
    ASSERT_TRUE(blob.ok());

    // Here the key folder stays the same and only the machine id changes; the stranger below has
    // the same machine id but another folder. Each half of the binding is thus tested alone.
    write_text(root_.path() / "other-machine", "machine-two\n");
    EXPECT_EQ(protection(root_.path() / "other-machine")->unprotect(*blob).error(), kBadMessage);

    TemporaryDirectory other_user;
    const auto stranger = platform::posix::make_key_file_protection(other_user.path(), {machine_id()});
    EXPECT_EQ(stranger->unprotect(*blob).error(), kBadMessage);
    EXPECT_FALSE(fs::exists(other_user.path() / "protection.key")) << "opening never creates a key";
}

TEST_F(Protection, DamagedKeyIsReplacedOnProtectAndOldBlobsStayClosed) {
    const auto p = protection(machine_id());
    const auto old_blob = p->protect(bytes_of("payload"));
    ASSERT_TRUE(old_blob.ok());
    // Five bytes instead of 32 make the key unusable. Opening then fails like any other bad blob,
    // while protecting writes a new key, which cannot bring back what the lost one closed.
    write_text(key_folder() / "protection.key", "short");

    EXPECT_EQ(p->unprotect(*old_blob).error(), kBadMessage);
    const auto fresh = p->protect(bytes_of("again"));
    ASSERT_TRUE(fresh.ok()) << fresh.error();
    EXPECT_EQ(fs::file_size(key_folder() / "protection.key"), 32u);
    EXPECT_TRUE(p->unprotect(*fresh).ok());
    EXPECT_EQ(p->unprotect(*old_blob).error(), kBadMessage);
}

TEST_F(Protection, ConcurrentFirstUseAgreesOnOneKey) {
    constexpr int kThreads = 8;
    std::vector<platform::Bytes> blobs(kThreads);
    {
        std::vector<std::jthread> threads;
        // Every thread makes its own protector, so they can agree only through the key file. The
        // vector already has its full size, so each thread writes its own element, and leaving the
        // block joins them all before the blobs are read.
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] { blobs[i] = protection(machine_id())->protect(bytes_of("same")).value(); });
    }
    for (const auto& blob : blobs) EXPECT_TRUE(protection(machine_id())->unprotect(blob).ok());
    for (const auto& entry : fs::directory_iterator(key_folder()))
        EXPECT_EQ(entry.path().filename(), "protection.key") << "no temporary key left behind";
}

TEST_F(Protection, FailuresNameTheCauseWithoutSecrets) {
    EXPECT_EQ(platform::posix::make_key_file_protection(std::nullopt, {machine_id()})->protect(bytes_of("x")).error(),
              "unknown path");

    const auto no_machine = platform::posix::make_key_file_protection(key_folder(), {root_.path() / "none"});
    EXPECT_EQ(no_machine->protect(bytes_of("x")).error(), os_error_text(ENOENT));
    EXPECT_FALSE(fs::exists(key_folder())) << "no key is made that could not be used";

    // A file named data stands where the parent of the key folder should be, hence ENOTDIR. This
    // works only because the calls above created no folder there.
    write_text(root_.path() / "data", "a file where the folder should be");
    const auto blocked = protection(machine_id())->protect(bytes_of("token-value"));
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(), os_error_text(ENOTDIR));
}

}  // namespace
}  // namespace vantorel::testing
