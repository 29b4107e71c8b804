/*
 * Reads, inspects, replaces and removes files through POSIX calls, handing errno back inside a
 * failed Result. The two opening methods share open_regular, which decides what a file is from its
 * open descriptor and hands that descriptor to a StreamedFile. An atomic write fills a temporary
 * in the target's folder, flushes it, renames it over the target and then flushes the folder, so
 * the target's name leads to the old content or the new and never to a part. The class holds no
 * state, and the folder helpers outside it also serve the key file.
 */
#include "platform/posix/file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "core/os_error.hpp"
#include "core/path_text.hpp"
#include "platform/policy.hpp"
#include "platform/posix/file_descriptor.hpp"
#include "platform/posix/temporary_files.hpp"

namespace vantorel::platform::posix {
namespace {

// write(2) may take fewer bytes than offered, so the span shrinks by what was taken: of 10 bytes
// with 4 written, the next call offers the last 6. A signal before anything was written just
// repeats the call.
Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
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

class StreamedFile final : public ReadableFile {
public:
    // The size is the one seen at opening; it does not follow a file that grows or shrinks later.
    StreamedFile(FileDescriptor file, std::uint64_t size) : file_(std::move(file)), size_(size) {}

    std::uint64_t size() const override { return size_; }

    // pread takes the offset with the call and leaves the descriptor's position alone, so reads
    // need no order among themselves. The count may be less than the buffer, and 0 means the
    // offset is at or past the end.
    Result<std::size_t> read_at(std::uint64_t offset, std::span<char> buffer) override {
        for (;;) {
            const ssize_t got = ::pread(file_.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) return os_failure(errno);
        }
    }

private:
    FileDescriptor file_;
    std::uint64_t size_;
};

// `expected` only reserves memory; the end is where read returns 0, so a file that changed size
// since it was measured is still read to its real end. A file of 100000 bytes typically arrives as
// 65536, then 34464, then 0.
template <class Bytes>
Result<Bytes> read_to_end(int fd, std::size_t expected) {
    Bytes bytes;
    bytes.reserve(expected);
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure(errno);
        }
        if (n == 0) return bytes;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

// stat follows links, so a link to a folder counts as one. A path that cannot be examined counts
// as no folder.
bool is_folder(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct WritePermissions {
    mode_t permissions;          // for a new file; umask applies unless `exact`
    bool exact = false;          // the permissions as given, whatever the umask
    bool keep_existing = false;  // a replaced file keeps its own permissions
};

// With a umask of 022 a new user file gets 0666 less 022, which is 0644. A private file is 0600
// even when it replaces a file with wider permissions.
WritePermissions permissions_for(WriteMode mode) {
    switch (mode) {
        case WriteMode::private_file: return {0600, true, false};
        case WriteMode::user_file: break;
    }
    return {0666, false, true};
}

}  // namespace

void sync_folder(const std::filesystem::path& folder) {
    // O_DIRECTORY makes the open fail for something that is not a folder, and then nothing is
    // flushed.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

// Tries the folder itself first and turns to the parents only on ENOENT. For a/b/c where only a
// exists, the first mkdir fails, the recursion makes a/b, and the second mkdir makes c.
Result<void> create_folders(const std::filesystem::path& folder, mode_t mode) {
    if (folder.empty()) return os_failure(ENOENT);
    if (::mkdir(folder.c_str(), mode) == 0) return {};
    // Saved at once, because the stat inside is_folder can overwrite errno.
    const int first = errno;
    if (first != ENOENT) {
        if (is_folder(folder)) return {};
        return os_failure(first);
    }
    const auto parent = folder.parent_path();
    // The root is its own parent; without this test the recursion would not end there.
    if (parent != folder) {
        if (auto made = create_folders(parent, mode); !made) return made;
    }
    // Another process may have made the folder since the first try, and a path ending in a slash
    // was already made as its own parent; both count as success.
    if (::mkdir(folder.c_str(), mode) == 0 || is_folder(folder)) return {};
    return os_failure(errno);
}

namespace {

EntryKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::regular;
    if (S_ISDIR(mode)) return EntryKind::folder;
    if (S_ISLNK(mode)) return EntryKind::link;
    return EntryKind::other;
}

// An inode number is unique only within one file system, so the device belongs to the identity.
FileIdentity identity_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The type is checked on the open descriptor, not on the path, so the file examined is the file
// later read even if the name is pointed elsewhere meanwhile.
Result<OpenedFile> open_regular(const std::filesystem::path& path, int extra_flags) {
    // Opening a pipe without O_NONBLOCK waits for a writer, maybe forever;
    // this way the open returns at once and fstat tells what it is.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extra_flags));
    if (file.get() < 0) return os_failure(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return os_failure(errno);
    if (S_ISDIR(info.st_mode)) return os_failure(EISDIR);
    if (!S_ISREG(info.st_mode)) return not_a_regular_file(paths::to_text(path));
    const int flags = ::fcntl(file.get(), F_GETFL);
    // O_NONBLOCK served only the opening; the reader gets a descriptor in ordinary blocking mode.
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return os_failure(errno);
    return OpenedFile{std::make_unique<StreamedFile>(std::move(file), static_cast<std::uint64_t>(info.st_size)),
                      identity_of(info)};
}

class PosixFileSystem final : public FileSystem {
public:
    Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) const override {
        FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) return os_failure(errno);
        struct stat st {};
        // A size is used only from a regular file that reports one. For a pipe, or a file that
        // reports 0, reading starts without a reservation and still runs to the end.
        const bool sized = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
        return read_to_end<std::vector<std::uint8_t>>(fd.get(), sized ? static_cast<std::size_t>(st.st_size) : 0);
    }

    Result<std::unique_ptr<ReadableFile>> open_for_reading(const std::filesystem::path& path) const override {
        auto opened = open_regular(path, 0);
        if (!opened) return opened.failure();
        return std::move(opened.value().file);
    }

    Result<EntryStatus> entry_status(const std::filesystem::path& path) const override {
        struct stat info {};
        // lstat describes a link itself, so EntryKind::link can be reported and a link with a
        // missing target still has a status.
        if (::lstat(path.c_str(), &info) != 0) return os_failure(errno);
        return EntryStatus{kind_of(info.st_mode), identity_of(info)};
    }

    Result<OpenedFile> open_unfollowed(const std::filesystem::path& path) const override {
        // O_NOFOLLOW refuses a link only as the last part of the path; links among the parent
        // folders are still followed.
        return open_regular(path, O_NOFOLLOW);
    }

    bool exists(const std::filesystem::path& path) const override {
        struct stat st {};
        // A link whose target is missing does not exist by this test, though entry_status reports
        // it.
        return ::stat(path.c_str(), &st) == 0;
    }

    bool is_folder(const std::filesystem::path& path) const override { return posix::is_folder(path); }

    Result<void> create_folders(const std::filesystem::path& folder) const override {
        return posix::create_folders(folder, 0777);
    }

    Result<void> write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                       WriteMode write_mode) const override {
        const WritePermissions mode = permissions_for(write_mode);
        // A bare name such as notes.txt has an empty parent, which open would refuse, so "."
        // stands in. The temporary must share the target's folder because rename cannot cross file
        // systems.
        const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
        // A short fixed name: the target's own name may already be at the length
        // limit, and a leading dot keeps the file out of sight while it exists.
        auto created = create_temporary(folder, mode.permissions, mode.exact);
        if (!created) return created.failure();
        TemporaryFile& temporary = *created;
        FileDescriptor& fd = temporary.fd();

        if (mode.keep_existing) {
            struct stat st {};
            // A script with mode 0755 stays executable after being replaced. If there is no
            // regular file at the path, the mode from creation stands.
            if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd.get(), st.st_mode & 07777) != 0)
                return os_failure(errno);
        }
        if (auto written = write_all(fd.get(), bytes); !written) return written;
        // The data must reach the disk before the rename; otherwise a crash could leave the
        // target's name on a file with missing content.
        if (::fsync(fd.get()) != 0) return os_failure(errno);
        // Closing reports deferred write errors, but the lock that keeps the
        // temporary from being swept must outlive the rename: a duplicate
        // holds it meanwhile.
        FileDescriptor lock_holder(::dup(fd.get()));
        if (lock_holder.get() < 0) return os_failure(errno);
        if (fd.close() != 0) return os_failure(errno);
        if (::rename(temporary.path().c_str(), path.c_str()) != 0) return os_failure(errno);
        // After the rename the temporary name is gone, so the object must give up its claim to it.
        temporary.release();
        lock_holder.close();
        sync_folder(folder);
        // Only once this write has succeeded: what a killed writer left here
        // goes with the next write that completes.
        remove_stale_temporaries(folder);
        return {};
    }

    Result<void> remove_file(const std::filesystem::path& path) const override {
        if (::unlink(path.c_str()) != 0) return os_failure(errno);
        return {};
    }
};

}  // namespace

std::unique_ptr<FileSystem> make_file_system() { return std::make_unique<PosixFileSystem>(); }

}  // namespace vantorel::platform::posix
