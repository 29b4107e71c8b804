/*
 * Serves a string held in memory through the same positioned reads as a file on disk.
 */
#include "platform/file_system.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace vantorel::platform {
namespace {

class BytesFile final : public ReadableFile {
public:
    explicit BytesFile(std::string bytes) : bytes_(std::move(bytes)) {}

    std::uint64_t size() const override { return bytes_.size(); }

    Result<std::size_t> read_at(std::uint64_t offset, std::span<char> buffer) override {
        // Reading at or past the end gives 0, and the check keeps the subtraction below from
        // wrapping around. With 10 bytes, offset 8 and a buffer of 4, the count is 2.
        if (offset >= bytes_.size()) return std::size_t{0};
        const std::size_t count = std::min<std::size_t>(buffer.size(), bytes_.size() - offset);
        std::memcpy(buffer.data(), bytes_.data() + offset, count);
        return count;
    }

private:
    std::string bytes_;
};

}  // namespace

std::unique_ptr<ReadableFile> bytes_file(std::string bytes) { return std::make_unique<BytesFile>(std::move(bytes)); }

}  // namespace vantorel::platform
