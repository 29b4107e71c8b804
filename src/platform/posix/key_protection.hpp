#pragma once
// Data protection with a random key (see ProtectionKeys for where it is
// kept), combined with the machine identifier read from the first readable
// file of `machine_id_files`. Blobs that do not open fail with the text for
// EBADMSG, "Bad message (os error 74)"; a key that cannot be had fails with
// the text that says why.

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/posix/protection_keys.hpp"
#include "platform/protection.hpp"

namespace vantorel::platform::posix {

std::unique_ptr<DataProtection> make_key_protection(std::unique_ptr<ProtectionKeys> keys,
                                                    std::vector<std::filesystem::path> machine_id_files);

// The key in a key file of `key_folder` alone; with no key folder every
// operation fails with "unknown path".
std::unique_ptr<DataProtection> make_key_file_protection(std::optional<std::filesystem::path> key_folder,
                                                         std::vector<std::filesystem::path> machine_id_files);

}  // namespace vantorel::platform::posix
