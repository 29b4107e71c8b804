#pragma once
// Data protection bound to the current user on this machine: what protect()
// returns opens only through unprotect() for the same user on the same
// machine. Every blob that does not open fails with the text for EBADMSG,
// "Bad message (os error 74)"; no key or plaintext ever reaches an error text.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/result.hpp"

namespace vantorel::platform {

using Bytes = std::vector<std::uint8_t>;

class DataProtection {
public:
    virtual ~DataProtection() = default;

    virtual Result<Bytes> protect(std::span<const std::uint8_t> plaintext) const = 0;
    virtual Result<Bytes> unprotect(std::span<const std::uint8_t> blob) const = 0;
};

// A random key kept in `key_folder` (created on first protect, mode 0600),
// combined with the machine identifier read from the first readable file of
// `machine_id_files`. With no key folder every operation fails with
// "unknown path".
std::unique_ptr<DataProtection> make_key_file_protection(
    std::optional<std::filesystem::path> key_folder,
    std::vector<std::filesystem::path> machine_id_files = {"/etc/machine-id", "/var/lib/dbus/machine-id"});

}  // namespace vantorel::platform
