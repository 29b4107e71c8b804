#pragma once
// Running another program to completion and hearing its verdict: how the
// updater asks a newly unpacked version whether it can start at all.

#include <chrono>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "core/result.hpp"

namespace vantorel::platform {

class Programs {
public:
    virtual ~Programs() = default;

    // Runs `program` with `arguments`, no input and this process's
    // environment, and waits for it to end. Succeeds when it exits with
    // status 0; otherwise fails with what it wrote (the end of it, when it
    // wrote much), or with how it ended. A program still running after
    // `time_limit` is killed and fails.
    virtual Result<void> run(const std::filesystem::path& program, std::span<const std::string> arguments,
                             std::chrono::milliseconds time_limit) = 0;
};

}  // namespace vantorel::platform
