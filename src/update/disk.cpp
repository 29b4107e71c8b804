/*
 * Wraps the Linux calls for locking and flushing, and makes random names for temporaries.
 */
#include "update/disk.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "core/os_error.hpp"

namespace vantorel::update {

Result<std::optional<InstallLock>> try_lock(const std::filesystem::path& lock_file) {
    FileDescriptor file(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (file.get() < 0) return os_failure(errno);
    // LOCK_NB makes a held lock return at once instead of waiting. The lock lasts while the
    // descriptor is open, which is why it moves into InstallLock.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return std::optional<InstallLock>();
        return os_failure(errno);
    }
    return std::optional<InstallLock>(InstallLock(std::move(file)));
}

Result<void> flush_file_system(const std::filesystem::path& path) {
    // O_DIRECTORY makes this fail unless `path` is a folder.
    const FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return os_failure(errno);
    if (::syncfs(folder.get()) != 0) return os_failure(errno);
    return {};
}

std::string fresh_name(const std::string& prefix) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;
    // The array has 37 bytes including the final null, so 35 is the index of the last character.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string name = prefix;
    for (int i = 0; i < 12; ++i) name += letters[pick(source)];
    return name;
}

}  // namespace vantorel::update
