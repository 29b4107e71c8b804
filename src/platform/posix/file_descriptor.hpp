#pragma once
// A move-only owner of a file descriptor.

#include <unistd.h>

#include <utility>

namespace vantorel::platform::posix {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const noexcept { return fd_; }

    // Closing reports the last deferred write error on some file systems, so
    // a write that must be durable also checks this.
    int close() noexcept { return ::close(std::exchange(fd_, -1)); }

private:
    void reset() noexcept {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

    int fd_;
};

}  // namespace vantorel::platform::posix
