#pragma once
// What installing a new version of the program needs from the system beyond
// reading and writing files: a lock that keeps two processes of the program
// from installing at once, and a way to make what was written survive a
// crash before it is made the version that starts.

#include <filesystem>
#include <memory>

#include "core/result.hpp"

namespace vantorel::platform {

// Held while the object lives; the system releases it too when the process
// ends, however it ends.
class FileLock {
public:
    virtual ~FileLock() = default;
};

class Disk {
public:
    virtual ~Disk() = default;

    // An exclusive lock on `lock_file`, created when missing; a null lock
    // when another holder has it, in this process or another.
    virtual Result<std::unique_ptr<FileLock>> try_lock(const std::filesystem::path& lock_file) = 0;

    // Writes `folder`, everything below it and its own entry in its parent
    // to the disk; links are not followed.
    virtual Result<void> flush(const std::filesystem::path& folder) = 0;
};

}  // namespace vantorel::platform
