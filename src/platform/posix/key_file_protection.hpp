#pragma once
// Data protection from a key file: a random key kept in `key_folder`
// (created on first protect, mode 0600, in a folder of mode 0700), combined
// with the machine identifier read from the first readable file of
// `machine_id_files`. Blobs that do not open fail with the text for EBADMSG,
// "Bad message (os error 74)". With no key folder every operation fails with
// "unknown path".

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/protection.hpp"

namespace vantorel::platform::posix {

std::unique_ptr<DataProtection> make_key_file_protection(std::optional<std::filesystem::path> key_folder,
                                                         std::vector<std::filesystem::path> machine_id_files);

}  // namespace vantorel::platform::posix
