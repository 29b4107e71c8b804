/*
 * Decodes minisign key and signature files and checks a package against them with libsodium. Both
 * parsers undo an outer Base64 layer, split the text into lines and copy the inner Base64 lines
 * into fixed-size fields. The check compares key ids, verifies the package's bytes or their
 * digest, and last verifies the trusted comment together with the package signature. What the
 * comment says is not judged here; the caller has to compare it with the release it expects.
 */
#include "update/signature.hpp"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/os_error.hpp"

namespace vantorel::update {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Standard Base64 with padding; `ignore` lists characters skipped anywhere.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text, const char* ignore) {
    // Base64 turns four characters into at most three bytes, so the text's own length is room
    // enough; `length` trims the excess afterwards.
    std::vector<std::uint8_t> bytes(text.size());
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an `end` pointer, libsodium stops at the first character it cannot decode and still
    // reports success. Comparing `end` with the end of the text is what refuses trailing garbage.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), ignore, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

// The views point into `text`, so the decoded file must outlive them. Blank lines before the last
// filled one are kept and count towards the totals the parsers check: "a\r\nb\n\n" gives "a" and
// "b", but "a\n\nb" gives three lines.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        auto line = text.substr(0, newline);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
    // Blank lines at the end are only the file's last line break, written twice.
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// Walks the bytes from last to first, the high half of each before the low one: an id whose last
// stored byte is 0xA1 starts with "A1".
std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
    // minisign shows the id as a little-endian number.
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
        text += hex[*byte >> 4];
        text += hex[*byte & 0xF];
    }
    return text;
}

// sodium_init answers 1 when the library is already initialised, so only a negative result is a
// failure and repeated calls are fine.
bool sodium_ready() { return sodium_init() >= 0; }

// The limit is tested before a chunk is added, so the vector never holds more than `size_limit`
// bytes, whatever the file's size was said to be.
Result<std::vector<std::uint8_t>> read_whole(PackageFile& package, std::uint64_t size_limit) {
    if (auto start = package.rewind(); !start) return start.failure();
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[64 * 1024];
    while (const auto got = std::fread(buffer, 1, sizeof buffer, package.get())) {
        if (bytes.size() + got > size_limit) {
            return Failure{"the release package is larger than the limit of " + std::to_string(size_limit) +
                           " bytes"};
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    if (std::ferror(package.get())) return os_failure(errno);
    return bytes;
}

// Feeds the file to the hash in 64 KiB chunks, so memory use does not grow with the package. The
// rewind makes the digest cover the file from its first byte, wherever an earlier read left off.
Result<std::array<std::uint8_t, crypto_generichash_BYTES_MAX>> blake2b_512(PackageFile& package) {
    if (auto start = package.rewind(); !start) return start.failure();
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::uint8_t buffer[64 * 1024];
    while (const auto got = std::fread(buffer, 1, sizeof buffer, package.get())) {
        crypto_generichash_update(&state, buffer, got);
    }
    // fread answers 0 both at the end and on an error; without this test a broken read would yield
    // the digest of only part of the package.
    if (std::ferror(package.get())) return os_failure(errno);
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    return digest;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view base64_file) {
    const auto invalid = [](std::string_view why) {
        return Failure{"the updater's public key is not usable: " + std::string(why)};
    };
    const auto file = from_base64(base64_file, "\r\n");
    if (!file) return invalid("it must be the Base64 contents of a minisign public key file");
    const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
    const auto lines = lines_of(text);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return invalid("expected two lines");
    // Unlike the outer layer, which may be wrapped with line breaks, an inner line is decoded with
    // no characters ignored.
    const auto key = from_base64(lines[1], nullptr);
    // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, hence the offsets
    // 2 and 10 below.
    if (!key || key->size() != 42 || (*key)[0] != 'E' || (*key)[1] != 'd') return invalid("not an Ed25519 key");
    PublicKey parsed;
    std::memcpy(parsed.key_id.data(), key->data() + 2, 8);
    std::memcpy(parsed.key.data(), key->data() + 10, 32);
    return parsed;
}

Result<Signature> parse_signature(std::string_view base64_file) {
    const auto file = from_base64(base64_file, "\r\n");
    if (!file) return Failure{kSignatureNotBase64};
    const auto invalid = [](std::string_view why) {
        return Failure{"the package's signature file is not valid: " + std::string(why)};
    };
    const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
    const auto lines = lines_of(text);
    if (lines.size() != 4) return invalid("expected four lines");
    if (!lines[0].starts_with(kUntrusted)) return invalid("the first line must be an untrusted comment");
    if (!lines[2].starts_with(kTrusted)) return invalid("the third line must be a trusted comment");
    const auto body = from_base64(lines[1], nullptr);
    // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
    if (!body || body->size() != 74) return invalid("the signature line is malformed");
    Signature parsed;
    // Only the case of the second letter tells the forms apart: "ED" signs the file's digest, "Ed"
    // the file itself.
    if ((*body)[0] == 'E' && (*body)[1] == 'D') {
        parsed.prehashed = true;
    } else if (!((*body)[0] == 'E' && (*body)[1] == 'd')) {
        return invalid("the signature algorithm is not supported");
    }
    std::memcpy(parsed.key_id.data(), body->data() + 2, 8);
    std::memcpy(parsed.signature.data(), body->data() + 10, 64);
    parsed.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    const auto global = from_base64(lines[3], nullptr);
    if (!global || global->size() != 64) return invalid("the global signature line is malformed");
    std::memcpy(parsed.global_signature.data(), global->data(), 64);
    return parsed;
}

Result<void> verify_package(const PublicKey& key, const Signature& signature, PackageFile& package,
                            std::uint64_t size_limit) {
    if (!sodium_ready()) return Failure{"the signature verifier could not start"};
    // Comparing ids first gives a clearer message than a failed signature would; the id itself
    // proves nothing, the verification below does.
    if (signature.key_id != key.key_id) {
        return Failure{"the package was signed with another key (key id " + key_id_text(signature.key_id) +
                       ", expected " + key_id_text(key.key_id) + ")"};
    }
    int verdict = -1;
    if (signature.prehashed) {
        const auto digest = blake2b_512(package);
        if (!digest) return digest.failure();
        verdict = crypto_sign_verify_detached(signature.signature.data(), digest->data(), digest->size(),
                                              key.key.data());
    } else {
        const auto size = package.size();
        if (!size) return size.failure();
        if (*size > kLegacySignatureLimit) {
            return Failure{"a legacy signature is not accepted for a package over 64 MiB"};
        }
        // The smaller limit applies again while reading: a `size_limit` of 512 MiB still stops at
        // 64 MiB, and one of 10 MiB stops at 10.
        const auto bytes = read_whole(package, std::min(size_limit, kLegacySignatureLimit));
        if (!bytes) return bytes.failure();
        verdict = crypto_sign_verify_detached(signature.signature.data(), bytes->data(), bytes->size(),
                                              key.key.data());
    }
    if (verdict != 0) return Failure{"the package does not match its signature"};

    // The signed message is the 64 signature bytes followed by the comment without its "trusted
    // comment: " prefix. This ties the comment to this one package signature, so a comment taken
    // from another signature file fails here.
    std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                    key.key.data()) != 0) {
        return Failure{"the signature's trusted comment does not match its global signature"};
    }
    return {};
}

}  // namespace vantorel::update
