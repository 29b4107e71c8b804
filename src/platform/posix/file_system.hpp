#pragma once
// The file system of a POSIX system, with errno texts.

#include <sys/types.h>

#include <filesystem>
#include <memory>

#include "core/result.hpp"
#include "platform/file_system.hpp"

namespace vantorel::platform::posix {

std::unique_ptr<FileSystem> make_file_system();

// Creates the folder and any missing parents with `mode` (less the umask).
// Something other than a folder in the way fails with "File exists" or
// "Not a directory".
Result<void> create_folders(const std::filesystem::path& folder, mode_t mode);

// Flushes a folder so that a rename inside it is durable; a folder that
// cannot be flushed is no error, the rename has happened either way.
void sync_folder(const std::filesystem::path& folder);

}  // namespace vantorel::platform::posix
