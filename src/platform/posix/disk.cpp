/*
 * Takes exclusive locks on files and forces a folder tree out to disk. try_lock opens the file,
 * creating it if needed, and moves the descriptor into the lock object it returns. flush syncs
 * what lies inside the folder first, then the folder, then its parent. System errors come back as
 * failures made from their error number.
 */
#include "platform/posix/disk.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "core/os_error.hpp"
#include "platform/posix/file_descriptor.hpp"
#include "platform/posix/file_system.hpp"

namespace vantorel::platform::posix {
namespace {

namespace fs = std::filesystem;

// The lock lasts as long as the open file does, so the object has to keep the descriptor.
class FlockLock final : public FileLock {
public:
    explicit FlockLock(FileDescriptor file) : file_(std::move(file)) {}

private:
    FileDescriptor file_;
};

Result<void> fsync_path(const fs::path& path, int flags) {
    // O_NOFOLLOW makes the open fail on a link in last place. Read-only access is needed because
    // folders cannot be opened for writing.
    const FileDescriptor file(::open(path.c_str(), flags | O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return os_failure(errno);
    if (::fsync(file.get()) != 0) return os_failure(errno);
    return {};
}

class PosixDisk final : public Disk {
public:
    Result<std::unique_ptr<FileLock>> try_lock(const fs::path& lock_file) override {
        FileDescriptor file(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.get() < 0) return os_failure(errno);
        // A lock of flock(2) belongs to the open file, so a second open in
        // this same process is refused like another process would be.
        while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            // A null lock inside a successful result means that someone else holds it; callers
            // have to test for both.
            if (errno == EWOULDBLOCK) return std::unique_ptr<FileLock>();
            return os_failure(errno);
        }
        return std::unique_ptr<FileLock>(std::make_unique<FlockLock>(std::move(file)));
    }

    Result<void> flush(const fs::path& folder) override {
        std::error_code error;
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            // Looks at the entry itself, not a link's target; links, pipes and the like are
            // skipped.
            const auto status = it->symlink_status(error);
            if (error) break;
            if (fs::is_directory(status)) {
                if (auto flushed = fsync_path(it->path(), O_DIRECTORY); !flushed) return flushed;
            } else if (fs::is_regular_file(status)) {
                if (auto flushed = fsync_path(it->path(), 0); !flushed) return flushed;
            }
        }
        // A failed step also ends the walk, so only this test tells an error from a finished tree.
        if (error) return os_failure(error.value());
        // The iterator does not visit its starting folder, so that is synced here.
        if (auto flushed = fsync_path(folder, O_DIRECTORY); !flushed) return flushed;
        // The folder's own name is an entry in its parent.
        sync_folder(folder.parent_path());
        return {};
    }
};

}  // namespace

std::unique_ptr<Disk> make_disk() { return std::make_unique<PosixDisk>(); }

}  // namespace vantorel::platform::posix
