#include "platform/posix/temporary_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/os_error.hpp"
#include "core/random_name.hpp"

namespace vantorel::platform::posix {
namespace {

constexpr std::string_view kPrefix = ".vantorel-";
constexpr std::string_view kSuffix = ".part";
constexpr std::size_t kRandomLength = 10;
// The letters random_name() draws from.
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

int lock(int fd, int operation) {
    int rc;
    do rc = ::flock(fd, operation);
    while (rc != 0 && errno == EINTR);
    return rc;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

bool is_temporary_name(std::string_view name) {
    if (name.size() != kPrefix.size() + kRandomLength + kSuffix.size()) return false;
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
    for (const char c : name.substr(kPrefix.size(), kRandomLength)) {
        if (kAlphabet.find(c) == std::string_view::npos) return false;
    }
    return true;
}

Result<TemporaryFile> create_temporary(const std::filesystem::path& folder, mode_t permissions, bool exact) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string path = (folder / (random_name(kPrefix, kRandomLength) + std::string(kSuffix))).native();
        FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            return os_failure(errno);
        }
        if (exact && ::fchmod(fd.get(), permissions) != 0) {
            const int error = errno;
            ::unlink(path.c_str());
            return os_failure(error);
        }
        if (lock(fd.get(), LOCK_EX) == 0) {
            // Between the create and the lock a sweep may have taken the file
            // for a stale one and removed its name: then start again.
            struct stat mine {}, named {};
            if (::fstat(fd.get(), &mine) != 0 || ::lstat(path.c_str(), &named) != 0 || !same_file(mine, named))
                continue;
        }
        return TemporaryFile(std::move(fd), std::move(path));
    }
    return os_failure(EEXIST);
}

void remove_stale_temporaries(const std::filesystem::path& folder) {
    FileDescriptor dir_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.get() < 0) return;
    const int listed_fd = ::dup(dir_fd.get());
    if (listed_fd < 0) return;
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listed_fd));
    if (!dir) {
        ::close(listed_fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!is_temporary_name(entry->d_name)) continue;
        FileDescriptor fd(::openat(dir_fd.get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0) continue;
        struct stat opened {}, named {};
        if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
        if (lock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // A writer keeps the lock until its temporary is renamed away, so a
        // file still under this name is stale, or so new that its writer has
        // not locked it yet; that writer sees the name gone and takes another.
        if (::fstatat(dir_fd.get(), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(opened, named))
            continue;
        ::unlinkat(dir_fd.get(), entry->d_name, 0);
    }
}

}  // namespace vantorel::platform::posix
