/*
 * Takes an exclusive flock on a file in the data folder, then records this process id in it so
 * that a later contender can name the holder. The lock comes before the write: the file is
 * truncated only once the lock is held, so a refused process leaves the holder's id intact. The
 * returned object owns the descriptor, and closing it releases the lock.
 */
#include "instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace devgw {

namespace {

std::string read_holder(int fd) {
    char buf[32] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    // A failed or empty read gives an empty string, and the refusal then leaves out the process
    // number.
    std::string pid = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    return pid;
}

}  // namespace

Outcome<std::unique_ptr<InstanceLock>> InstanceLock::acquire(const std::filesystem::path& data_dir) {
    const auto file = data_dir / "gateway.lock";
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return ApiError{1, "cannot open " + file.string() + ": " + std::strerror(errno)};
    // The object owns the descriptor before the lock is tried, so each error return below closes
    // it through the destructor.
    auto lock = std::make_unique<InstanceLock>(Key{}, fd);
    // flock, not fcntl: its lock belongs to this open file, so a second
    // gateway inside the same process (as in the tests) is refused too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return ApiError{1, "cannot lock " + file.string() + ": " + std::strerror(errno)};
        const std::string holder = read_holder(fd);
        return ApiError{1, "the data folder " + data_dir.string() + " is in use by another vantorel-devgateway" +
                               (holder.empty() ? std::string() : " (process " + holder + ")") +
                               "; stop it or choose another --data folder"};
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        return ApiError{1, "cannot write " + file.string() + ": " + std::strerror(errno)};
    return lock;
}

InstanceLock::~InstanceLock() { ::close(fd_); }

}  // namespace devgw
