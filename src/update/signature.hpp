#pragma once
// minisign signatures: the release key built into the program, the signature
// file a manifest carries, and the check of a package against both.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "update/package_file.hpp"

namespace vantorel::update {

// A legacy signature is checked over the whole package in memory; beyond
// this size only a prehashed one is accepted.
inline constexpr std::uint64_t kLegacySignatureLimit = 64ull * 1024 * 1024;

inline constexpr char kSignatureNotBase64[] =
    "the signature could not be decoded: it must be the Base64 contents of the package's minisign signature file";

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false;  // "ED": the signed message is the BLAKE2b-512 of the file
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};  // over `signature` and `trusted_comment`
};

// `base64_file`: the Base64 text of the two-line public-key file, as the
// build setting holds it.
Result<PublicKey> parse_public_key(std::string_view base64_file);

// `base64_file`: the Base64 text of the four-line signature file, as the
// manifest carries it. Lines may end in CRLF.
Result<Signature> parse_signature(std::string_view base64_file);

// Checks the key id, the package's signature and the trusted comment's
// global signature, reading the package from its first byte. A legacy (not
// prehashed) signature reads the whole package into memory, so it is refused
// for a package over kLegacySignatureLimit, and `size_limit` bounds it too.
Result<void> verify_package(const PublicKey& key, const Signature& signature, PackageFile& package,
                            std::uint64_t size_limit);

}  // namespace vantorel::update
