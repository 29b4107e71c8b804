#pragma once
// Small helpers shared by every module: clocks, identifiers, tokens, files.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace devgw {

// Milliseconds since the epoch. Injected so tests can move time forward.
using Clock = std::function<std::int64_t()>;
Clock system_clock();

// ISO-8601 UTC with a trailing "Z", seconds precision.
std::string iso_time(std::int64_t epoch_ms);

// Random identifiers: 16 random bytes as 32 lower-case hex digits.
std::string random_id();
// A bearer secret: 32 random bytes, base64url without padding.
std::string random_token();
// Digits only, for one-time codes.
std::string random_digits(int count);
// Hex BLAKE2b of a secret; what the database keeps instead of the secret.
std::string secret_hash(std::string_view secret);
// Comparison whose time does not depend on where the texts differ.
bool same_secret(std::string_view a, std::string_view b);
// Stable 64-bit digest, for deterministic art.
std::uint64_t digest64(std::string_view text);

// Writes a file through a temporary sibling, fsync and rename, so a crash
// never leaves a half-written file under the final name.
bool write_file_atomic(const std::filesystem::path& path, std::string_view bytes);
bool fsync_and_rename(const std::filesystem::path& tmp, const std::filesystem::path& path);

std::string to_lower(std::string_view text);
std::string trim(std::string_view text);

}  // namespace devgw
