/*
 * Opens a package for binary reading, then rewinds and measures it through the one stream it owns.
 */
#include "update/package_file.hpp"

#include <cerrno>

#include "core/os_error.hpp"

namespace vantorel::update {

Result<PackageFile> PackageFile::open(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return os_failure(errno);
    return PackageFile(file);
}

Result<void> PackageFile::rewind() {
    if (std::fseek(file_.get(), 0, SEEK_SET) != 0) return os_failure(errno);
    // A successful fseek clears the end-of-file mark but leaves an earlier read's error mark set.
    std::clearerr(file_.get());
    return {};
}

// Moves the read position to the end, then back to the first byte.
Result<std::uint64_t> PackageFile::size() {
    if (std::fseek(file_.get(), 0, SEEK_END) != 0) return os_failure(errno);
    const long end = std::ftell(file_.get());
    if (end < 0) return os_failure(errno);
    if (auto back = rewind(); !back) return back.failure();
    return static_cast<std::uint64_t>(end);
}

}  // namespace vantorel::update
