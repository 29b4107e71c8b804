/*
 * Reads, writes and removes files through POSIX calls, turning the errno of a failed call into a
 * failure. An atomic write fills a temporary file in the target's own folder, sets its
 * permissions, flushes and closes it, and then renames it over the target, so readers see the old
 * content or the new but never a partial file. When a write fails on the way, a guard object
 * unlinks the temporary.
 */
#include "files/file_io.hpp"

#include <cerrno>
#include <optional>
#include <random>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_descriptor.hpp"
#include "core/os_error.hpp"

namespace vantorel::files {
namespace {

// Removes the temporary file unless the rename has consumed it.
class TemporaryName {
public:
    explicit TemporaryName(std::string path) : path_(std::move(path)) {}
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    ~TemporaryName() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    void release() { path_.clear(); }

private:
    std::string path_;
};

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    // A write may take fewer bytes than asked, so the span shrinks by `n`: 10 bytes with 4 written
    // leaves the last 6. EINTR means nothing was written, so the same span is tried again.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure(errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

// A new name beside the target, created exclusively so that nothing else's
// file is ever reused; the kernel applies the umask to `permissions`.
Result<std::pair<int, std::string>> create_temporary(const std::filesystem::path& folder, mode_t permissions) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string name = ".vantorel-";
        for (int k = 0; k < 10; ++k) name += kAlphabet[pick(random)];
        name += ".part";
        std::string path = (folder / name).native();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
        if (fd >= 0) return std::pair{fd, std::move(path)};
        // Only a taken name is worth another try; a missing folder or denied access would fail the
        // same way each time.
        if (errno != EEXIST) return os_failure(errno);
    }
    return os_failure(EEXIST);
}

}  // namespace

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return os_failure(errno);
    std::vector<std::uint8_t> bytes;
    struct stat st {};
    // The size is a hint that saves reallocations; the loop below reads until end of file, so
    // content beyond it is still read.
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t chunk[65536];
    while (true) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure(errno);
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

bool exists(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool is_folder(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<void> create_folders(const std::filesystem::path& folder) {
    if (folder.empty()) return os_failure(ENOENT);
    // With /a present, creating /a/b/c fails with ENOENT, recurses to make /a/b and then tries c
    // again. Any other error is final unless the folder is already there.
    if (::mkdir(folder.c_str(), 0777) == 0) return {};
    const int first = errno;
    if (first != ENOENT) {
        if (is_folder(folder)) return {};
        return os_failure(first);
    }
    const auto parent = folder.parent_path();
    // The root is its own parent, which ends the recursion.
    if (parent != folder) {
        if (auto made = create_folders(parent); !made) return made;
    }
    // Another process may have made the folder since the first try, and that counts as success.
    if (::mkdir(folder.c_str(), 0777) == 0 || is_folder(folder)) return {};
    return os_failure(errno);
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                   WriteMode mode) {
    const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    // A short fixed name: the target's own name may already be at the length
    // limit, and a leading dot keeps the file out of sight while it exists.
    auto created = create_temporary(folder, mode.permissions);
    if (!created) return created.failure();
    FileDescriptor fd(created->first);
    TemporaryName temporary(std::move(created->second));

    // Stays empty when neither mode flag sets it, leaving the mode the umask produced. An existing
    // regular file's mode wins over `exact`, being assigned last: 0640 on the target stays 0640.
    std::optional<mode_t> permissions;
    if (mode.exact) permissions = mode.permissions;
    if (mode.keep_existing) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) permissions = st.st_mode & 07777;
    }
    if (permissions && ::fchmod(fd.get(), *permissions) != 0) return os_failure(errno);
    if (auto written = write_all(fd.get(), bytes); !written) return written;
    // The data must reach the disk before the name does, or a crash could leave the target empty
    // or cut short.
    if (::fsync(fd.get()) != 0) return os_failure(errno);
    if (fd.close() != 0) return os_failure(errno);
    if (::rename(temporary.path().c_str(), path.c_str()) != 0) return os_failure(errno);
    // After the rename the old name no longer belongs to this write, so the guard must not unlink
    // it.
    temporary.release();

    // The rename itself is durable only once the folder is flushed; the file
    // is in place either way, so a folder that cannot be flushed is no error.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return {};
}

Result<void> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return os_failure(errno);
    return {};
}

}  // namespace vantorel::files
