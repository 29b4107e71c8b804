#pragma once
// The key in the file "protection.key" of a private folder (mode 0700, made
// when a key is first kept). The file is trusted only when it is a regular
// file of this user with mode 0600; otherwise loading fails with a text that
// names the file and says what is wrong with it, and it is never replaced.
// Publishing never overwrites a key that another instance published first,
// also on file systems without hard links. With no folder every operation
// fails with "unknown path".

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/posix/key_store.hpp"

namespace vantorel::platform::posix {

inline constexpr char kKeyFileName[] = "protection.key";

std::unique_ptr<KeyStore> make_key_file(std::optional<std::filesystem::path> folder);

}  // namespace vantorel::platform::posix
