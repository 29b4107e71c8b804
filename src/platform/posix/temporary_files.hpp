#pragma once
// Temporary files beside a target, for writes that publish by rename or link.
// Each is held under an exclusive lock for as long as its writer has it
// open, so a writer that was killed is told from one still at work: the
// first leaves an unlocked temporary behind, which the next successful write
// into the same folder removes; the second is never touched.

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"
#include "platform/posix/file_descriptor.hpp"

namespace vantorel::platform::posix {

// Removes its file when it goes out of scope, unless released because the
// file has been renamed away.
class TemporaryFile {
public:
    TemporaryFile(FileDescriptor fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    TemporaryFile(TemporaryFile&& other) noexcept
        : fd_(std::move(other.fd_)), path_(std::exchange(other.path_, std::string())) {}
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    FileDescriptor& fd() { return fd_; }
    const std::string& path() const { return path_; }
    void release() { path_.clear(); }

private:
    FileDescriptor fd_;
    std::string path_;
};

// A new, exclusively created name in `folder` with exactly `permissions` when
// `exact`, or `permissions` less the umask otherwise, opened for writing and
// locked. On a file system without locks the file is created unlocked.
Result<TemporaryFile> create_temporary(const std::filesystem::path& folder, mode_t permissions, bool exact);

// True for names create_temporary() gives, and no others.
bool is_temporary_name(std::string_view name);

// Removes the temporaries in `folder` that no writer holds. Those whose lock
// cannot be taken (in use, or locks unsupported) stay; nothing else in the
// folder is read or changed, and no failure is reported.
void remove_stale_temporaries(const std::filesystem::path& folder);

}  // namespace vantorel::platform::posix
