/*
 * Supplies request bodies that can be read from any offset, so the same range can be read again.
 * Bytes in memory and regular files each have a RequestBody of their own; other readable files,
 * such as pipes, are first read whole into memory. file_body makes that choice once the file is
 * open.
 */
#include "relay/request_body.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/file_descriptor.hpp"
#include "core/os_error.hpp"

namespace vantorel::relay {
namespace {

class BytesBody final : public RequestBody {
public:
    explicit BytesBody(std::string bytes) : bytes_(std::move(bytes)) {}

    std::uint64_t size() const override { return bytes_.size(); }

    Result<std::size_t> read_at(std::uint64_t offset, std::span<char> buffer) override {
        // Reports the end as 0 bytes, and keeps the unsigned subtraction below from wrapping. With
        // 10 bytes, offset 8 and a buffer of 4 yield 2 bytes; offset 10 yields 0.
        if (offset >= bytes_.size()) return std::size_t{0};
        const std::size_t count = std::min<std::size_t>(buffer.size(), bytes_.size() - offset);
        std::memcpy(buffer.data(), bytes_.data() + offset, count);
        return count;
    }

private:
    std::string bytes_;
};

class FileBody final : public RequestBody {
public:
    FileBody(FileDescriptor file, std::uint64_t size) : file_(std::move(file)), size_(size) {}

    std::uint64_t size() const override { return size_; }

    Result<std::size_t> read_at(std::uint64_t offset, std::span<char> buffer) override {
        for (;;) {
            // pread leaves the descriptor's own position alone, so reads do not depend on earlier
            // ones. It may return fewer bytes than asked, and 0 at the end; a call interrupted by
            // a signal is repeated.
            const ssize_t got =
                ::pread(file_.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) return os_failure(errno);
        }
    }

private:
    FileDescriptor file_;
    // The length when the file was opened; it does not follow later changes to the file.
    std::uint64_t size_;
};

Result<std::string> read_to_end(int fd) {
    std::string bytes;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            bytes.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0) {
            return bytes;
        } else if (errno != EINTR) {
            return os_failure(errno);
        }
    }
}

}  // namespace

std::unique_ptr<RequestBody> bytes_body(std::string bytes) {
    return std::make_unique<BytesBody>(std::move(bytes));
}

Result<std::unique_ptr<RequestBody>> file_body(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return os_failure(errno);
    struct stat info {};
    // Asks the descriptor, not the path, so type and size belong to the very file that will be
    // read.
    if (::fstat(file.get(), &info) != 0) return os_failure(errno);
    // Opening a folder read-only succeeds, so it has to be refused here.
    if (S_ISDIR(info.st_mode)) return os_failure(EISDIR);
    if (S_ISREG(info.st_mode)) {
        return std::unique_ptr<RequestBody>(
            std::make_unique<FileBody>(std::move(file), static_cast<std::uint64_t>(info.st_size)));
    }
    // A pipe has no usable st_size and does not support pread, so it is drained until its writer
    // closes it.
    auto bytes = read_to_end(file.get());
    if (!bytes) return bytes.failure();
    return bytes_body(std::move(bytes).value());
}

}  // namespace vantorel::relay
