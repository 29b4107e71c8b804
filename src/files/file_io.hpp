#pragma once
// File operations with the host's failure texts (the system's description and
// " (os error <code>)"). Writes are atomic: the new content goes to a
// temporary file beside the target, is flushed to disk and then renamed over
// the target, so a crash or a full disk never leaves a half-written file and
// never destroys the file that was there.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

#include "core/result.hpp"

namespace vantorel::files {

// The whole content of the file. A folder fails with "Is a directory".
Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

// True when the path names something whose attributes can be read (a
// dangling symbolic link cannot).
bool exists(const std::filesystem::path& path);

bool is_folder(const std::filesystem::path& path);

// Creates the folder and any missing parents. Something other than a folder
// in the way fails with "File exists" or "Not a directory".
Result<void> create_folders(const std::filesystem::path& folder);

struct WriteMode {
    mode_t permissions;       // for a new file; umask applies unless `exact`
    bool exact = false;       // the permissions as given, whatever the umask
    bool keep_existing = false;  // a replaced file keeps its own permissions
};

inline constexpr WriteMode kPrivateFile{0600, true, false};
inline constexpr WriteMode kUserFile{0666, false, true};

Result<void> write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                   WriteMode mode);

Result<void> remove_file(const std::filesystem::path& path);

}  // namespace vantorel::files
