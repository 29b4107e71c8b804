/*
 * Keeps one secret key in a file of a private folder, as a KeyStore. Loading checks the open
 * file's type, owner and mode before reading a byte. Keeping makes the folder, locks it, loads
 * what is there, and publishes the caller's key only if none is found or the found one is damaged;
 * it then loads again, so the caller ends up with the key that is on disk. Publishing goes through
 * a flushed temporary, with fallbacks for file systems that lack an operation.
 */
#include "platform/posix/key_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/os_error.hpp"
#include "platform/posix/file_descriptor.hpp"
#include "platform/posix/file_system.hpp"
#include "platform/posix/temporary_files.hpp"

namespace vantorel::platform::posix {
namespace {

Failure unknown_path() { return Failure{"unknown path"}; }

Failure not_trusted(const std::filesystem::path& path, const std::string& reason) {
    return Failure{"The key file " + path.string() + " is not trusted: " + reason};
}

// The mask drops the file type bits and keeps the setuid, setgid and sticky bits: 0100644 gives
// "0644". Four digits at most, so the text fits the buffer.
std::string octal_mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Continues after a short write until the whole key is out, then flushes, so that a key published
// by name afterwards already has its bytes on disk.
Result<void> write_key(int fd, const SecretKey& key) {
    std::size_t written = 0;
    while (written < kKeySize) {
        const ssize_t n = ::write(fd, key.data() + written, kKeySize - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_failure(errno);
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return os_failure(errno);
    return {};
}

// Only one instance decides at a time whether a key is missing or damaged and
// publishes one. Readers take no lock. Where the folder cannot be locked the
// publishing itself still never overwrites a complete key.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_.get() < 0) return;
        // A signal repeats the wait; another error ends it without the lock, and the caller goes
        // on all the same.
        while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }

private:
    // The lock lasts as long as this descriptor is open, so it ends with the FolderLock's scope.
    FileDescriptor fd_;
};

// Errors that say the kernel or the file system does not know the no-replace rename; they lead on
// to the hard link instead of failing.
bool no_such_operation(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }
// Errors that say a link cannot be made here, including a link count at its limit; they lead on to
// exclusive creation.
bool no_hard_links(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK; }

class KeyFile final : public KeyStore {
public:
    explicit KeyFile(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}

    // `key` is meaningful only when the result is Kept::key. A file that is too short leaves its
    // bytes in the front part of `key`.
    Result<Kept> load(SecretKey& key) const override {
        if (!folder_) return unknown_path();
        const auto path = key_path();
        // O_NOFOLLOW turns a link into ELOOP, and O_NONBLOCK keeps a pipe under this name from
        // blocking the open before fstat can reject it.
        FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0) {
            if (errno == ENOENT) return Kept::nothing;
            if (errno == ELOOP) return not_trusted(path, "it is a symbolic link");
            return os_failure(errno);
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return os_failure(errno);
        if (!S_ISREG(st.st_mode)) return not_trusted(path, "it is not a regular file");
        if (st.st_uid != ::geteuid()) {
            return not_trusted(path, "it belongs to user " + std::to_string(st.st_uid) + ", not to this user (" +
                                         std::to_string(::geteuid()) + ")");
        }
        // The match is exact, so a stricter 0400 is refused as well as a wider 0640.
        if ((st.st_mode & 07777) != 0600)
            return not_trusted(path, "its mode is " + octal_mode(st.st_mode) + ", and only 0600 keeps it private");

        // Exactly one key; anything else in the file makes it damaged.
        std::size_t got = 0;
        while (got < kKeySize) {
            const ssize_t n = ::read(fd.get(), key.data() + got, kKeySize - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return os_failure(errno);
            if (n == 0) return Kept::damaged;
            got += static_cast<std::size_t>(n);
        }
        // One more byte is asked for to tell a full key from a longer file: with a 32-byte key, 31
        // bytes end in the loop above and 33 are noticed here, both as damaged.
        std::uint8_t extra = 0;
        ssize_t n;
        do n = ::read(fd.get(), &extra, 1);
        while (n < 0 && errno == EINTR);
        if (n < 0) return os_failure(errno);
        return n == 0 ? Kept::key : Kept::damaged;
    }

    // `key` goes in as a proposal and comes out as the stored key, which differs if one was there
    // already. A file that fails the checks in load ends the call, and nothing is replaced.
    Result<void> keep(SecretKey& key) const override {
        if (!folder_) return unknown_path();
        if (auto made = create_folders(*folder_, 0700); !made) return made;
        // Taken after the folder is made, since there is nothing to lock before, and held until
        // return, so that looking and publishing form one step among instances that hold the lock.
        const FolderLock lock(*folder_);
        // Loaded into a separate object, because a damaged file would otherwise overwrite part of
        // the key about to be published.
        SecretKey kept;
        const auto found = load(kept);
        if (!found) return found.failure();
        if (*found == Kept::key) {
            key = std::move(kept);
            return {};
        }
        // A damaged key cannot open anything already protected, so replacing
        // it loses nothing.
        if (auto published = publish(key, *found == Kept::damaged); !published) return published;
        remove_stale_temporaries(*folder_);
        // Publishing also succeeds when another instance's key got there first, so the file is
        // read again and that key replaces the proposed one.
        const auto loaded = load(key);
        if (!loaded) return loaded.failure();
        if (*loaded != Kept::key) return os_failure(EBADMSG);
        return {};
    }

    Result<void> remove() const override {
        if (!folder_) return unknown_path();
        // A key that is already gone counts as removed.
        if (::unlink(key_path().c_str()) != 0 && errno != ENOENT) return os_failure(errno);
        return {};
    }

    // A file asks nobody.
    void user_acted() const override {}

private:
    std::filesystem::path key_path() const { return *folder_ / kKeyFileName; }

    // The key appears complete or not at all, and a key published first by
    // another instance is never replaced unless `replace` (over a damaged
    // one). The ways to publish without replacing, best first: a rename that
    // refuses to replace, a hard link, and where the file system has neither,
    // creating the key file exclusively and writing it in place.
    Result<void> publish(const SecretKey& key, bool replace) const {
        const auto path = key_path();
        auto temporary = create_temporary(*folder_, 0600, true);
        if (!temporary) return temporary.failure();
        if (auto written = write_key(temporary->fd().get(), key); !written) return written;

        if (replace) {
            if (::rename(temporary->path().c_str(), path.c_str()) != 0) return os_failure(errno);
            // The flag makes the rename fail with EEXIST if the name is taken. That error skips
            // the branches below and counts as success, leaving the other key in place.
            temporary->release();
        } else if (::renameat2(AT_FDCWD, temporary->path().c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
            temporary->release();
        } else if (errno != EEXIST) {
            if (!no_such_operation(errno)) return os_failure(errno);
            // A link gives the same file a second name, so the temporary name still exists and is
            // not released, unlike after a rename.
            if (::link(temporary->path().c_str(), path.c_str()) != 0 && errno != EEXIST) {
                if (!no_hard_links(errno)) return os_failure(errno);
                if (auto created = create_exclusively(path, key); !created) return created;
            }
        }
        sync_folder(*folder_);
        return {};
    }

    // O_EXCL lets one creator win; finding the name taken is success, as in publish.
    static Result<void> create_exclusively(const std::filesystem::path& path, const SecretKey& key) {
        FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            if (errno == EEXIST) return {};
            return os_failure(errno);
        }
        // The umask can take bits away from the mode given to open, and load accepts nothing but
        // 0600, so the mode is set again.
        auto written = ::fchmod(fd.get(), 0600) == 0 ? write_key(fd.get(), key) : Result<void>(os_failure(errno));
        // A partly written key would be found as damaged later, so the name is removed; the
        // failure was already captured in `written`.
        if (!written) ::unlink(path.c_str());
        return written;
    }

    std::optional<std::filesystem::path> folder_;
};

}  // namespace

std::unique_ptr<KeyStore> make_key_file(std::optional<std::filesystem::path> folder) {
    return std::make_unique<KeyFile>(std::move(folder));
}

}  // namespace vantorel::platform::posix
