#pragma once
// The updater as the page drives it: a check keeps what it offered, by
// version, until the page asks to install that version; an install that
// succeeded decides which program a restart starts.

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/disk.hpp"
#include "platform/programs.hpp"
#include "update/download.hpp"
#include "update/updater.hpp"

namespace vantorel::update {

// What the update commands do: the updater, or a fake in tests. Called from
// worker threads.
class UpdateBodies {
public:
    virtual ~UpdateBodies() = default;
    // The version offered, or nothing.
    virtual Result<std::optional<std::string>> check_update(std::chrono::milliseconds timeout) = 0;
    // Installs a version the last checks offered; `events` are called on the
    // calling thread, in order.
    virtual Result<void> download_and_install(const std::string& version, const DownloadEvents& events) = 0;
};

class UpdateService final : public UpdateBodies {
public:
    // `running_program`: the running program's file, links resolved, when
    // the system could tell it.
    UpdateService(UpdaterSettings settings, platform::Disk& disk, platform::Programs& programs,
                  std::optional<std::filesystem::path> running_program)
        : settings_(std::move(settings)),
          disk_(disk),
          programs_(programs),
          running_program_(std::move(running_program)) {}

    Result<std::optional<std::string>> check_update(std::chrono::milliseconds timeout) override;
    Result<void> download_and_install(const std::string& version, const DownloadEvents& events) override;

    // What a restart starts: the program `current` names once an install of
    // this process has succeeded, or when the running program's file is gone
    // (another process's clean-up removed its version); otherwise nothing,
    // for the running program itself.
    std::optional<std::filesystem::path> restart_program() const;

private:
    const UpdaterSettings settings_;
    platform::Disk& disk_;
    platform::Programs& programs_;
    const std::optional<std::filesystem::path> running_program_;
    mutable std::mutex mutex_;
    std::map<std::string, Offer, std::less<>> offers_;
    std::optional<std::filesystem::path> installed_;
};

}  // namespace vantorel::update
