#pragma once
// The file-system services an installation needs beyond std::filesystem: a
// lock that keeps two processes from installing at once, flushing what was
// written before it becomes the version that starts, fresh names, and
// temporaries that remove themselves.

#include <filesystem>
#include <optional>
#include <string>

#include "core/file_descriptor.hpp"
#include "core/result.hpp"

namespace vantorel::update {

// Held while the process keeps the object; released with it, also when the
// process dies.
class InstallLock {
public:
    explicit InstallLock(FileDescriptor file) : file_(std::move(file)) {}

private:
    FileDescriptor file_;
};

// Removes a file or folder, with everything in it, when it goes out of scope.
class RemovedOnExit {
public:
    explicit RemovedOnExit(std::filesystem::path path) : path_(std::move(path)) {}
    RemovedOnExit(const RemovedOnExit&) = delete;
    RemovedOnExit& operator=(const RemovedOnExit&) = delete;
    ~RemovedOnExit() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

private:
    std::filesystem::path path_;
};

// Nothing when another process holds the lock.
Result<std::optional<InstallLock>> try_lock(const std::filesystem::path& lock_file);

// Writes everything cached for the file system holding `path` to the disk.
Result<void> flush_file_system(const std::filesystem::path& path);

// `prefix` followed by random letters, for temporaries that must not collide.
std::string fresh_name(const std::string& prefix);

}  // namespace vantorel::update
