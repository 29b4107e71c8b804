/*
 * Wraps the system clock, libsodium's random and hash functions and POSIX file calls in small
 * functions that share no state. same_secret compares the hashes that secret_hash makes, and
 * write_file_atomic names its temporary file with random_id, then hands it to fsync_and_rename.
 * The file functions return false on a failed open, write, sync or rename, so callers must check
 * the result.
 */
#include "util.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace devgw {

Clock system_clock() {
    return [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
}

std::string iso_time(std::int64_t epoch_ms) {
    // Integer division drops the milliseconds: 1999 becomes second 1, printed as
    // 1970-01-01T00:00:01Z.
    std::time_t secs = static_cast<std::time_t>(epoch_ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string random_id() {
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    // Two digits per byte plus the terminating NUL: 33 chars for 16 bytes.
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

std::string random_token() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(out, sizeof out, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return out;
}

std::string random_digits(int count) {
    std::string out;
    // randombytes_uniform avoids the bias of a plain modulo. Leading zeros are kept, so the code
    // must stay text.
    for (int i = 0; i < count; ++i) out.push_back(static_cast<char>('0' + randombytes_uniform(10)));
    return out;
}

std::string secret_hash(std::string_view secret) {
    unsigned char hash[32];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(secret.data()),
                       secret.size(), nullptr, 0);
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

bool same_secret(std::string_view a, std::string_view b) {
    // Hashing first gives equal lengths, which sodium_memcmp needs.
    const std::string ha = secret_hash(a);
    const std::string hb = secret_hash(b);
    return sodium_memcmp(ha.data(), hb.data(), ha.size()) == 0;
}

std::uint64_t digest64(std::string_view text) {
    unsigned char hash[8];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size(), nullptr, 0);
    std::uint64_t value = 0;
    // The first hash byte ends up in the top bits, so the value is the same on machines of either
    // byte order.
    for (unsigned char byte : hash) value = (value << 8) | byte;
    return value;
}

bool fsync_and_rename(const std::filesystem::path& tmp, const std::filesystem::path& path) {
    int fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The data must reach the disk before the rename makes it visible under the final name.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) return false;
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

bool write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    std::string tmp_name(".");  // appended piecewise: GCC 12 -O3 warns wrongly on the one-line form
    tmp_name += path.filename().string();
    tmp_name += ".tmp-";
    tmp_name += random_id();
    // The temporary file sits beside the target because rename cannot cross file systems; the
    // random part keeps two writers of one path apart.
    const auto tmp = path.parent_path() / tmp_name;
    {
        std::FILE* file = std::fopen(tmp.c_str(), "wb");
        if (!file) return false;
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        // fclose flushes the buffer, so a full disk may show only here.
        const bool closed = std::fclose(file) == 0;
        if (!written || !closed) {
            std::filesystem::remove(tmp);
            return false;
        }
    }
    if (!fsync_and_rename(tmp, path)) {
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

std::string to_lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values, hence the unsigned char.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    // For " a b " first is 1 and last is 3, so three characters remain.
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace devgw
