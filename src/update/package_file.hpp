#pragma once
// A downloaded package held open from its signature check to its unpacking,
// so that both read the same bytes whatever happens to its name meanwhile.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "core/result.hpp"

namespace vantorel::update {

class PackageFile {
public:
    static Result<PackageFile> open(const std::filesystem::path& path);

    // Back to the first byte, for the next reader.
    Result<void> rewind();
    // From the open file, not from its name.
    Result<std::uint64_t> size();
    std::FILE* get() const { return file_.get(); }

private:
    struct Close {
        void operator()(std::FILE* file) const noexcept { std::fclose(file); }
    };
    explicit PackageFile(std::FILE* file) : file_(file) {}

    std::unique_ptr<std::FILE, Close> file_;
};

}  // namespace vantorel::update
