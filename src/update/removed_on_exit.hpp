#pragma once
// A temporary file or folder of an install, removed with everything in it
// when its owner goes out of scope, whichever way the install ends.

#include <filesystem>
#include <utility>

namespace vantorel::update {

class RemovedOnExit {
public:
    explicit RemovedOnExit(std::filesystem::path path) : path_(std::move(path)) {}
    RemovedOnExit(const RemovedOnExit&) = delete;
    RemovedOnExit& operator=(const RemovedOnExit&) = delete;
    ~RemovedOnExit() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

private:
    std::filesystem::path path_;
};

}  // namespace vantorel::update
