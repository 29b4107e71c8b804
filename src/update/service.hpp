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
    UpdateService(UpdaterSettings settings, platform::Disk& disk, std::optional<std::filesystem::path> running_program)
        : settings_(std::move(settings)), disk_(disk), running_program_(std::move(running_program)) {}

    Result<std::optional<std::string>> check_update(std::chrono::milliseconds timeout) override;
    Result<void> download_and_install(const std::string& version, const DownloadEvents& events) override;

    // The program of the version installed last by this process; nothing
    // before an install has succeeded.
    std::optional<std::filesystem::path> installed_program() const;

private:
    const UpdaterSettings settings_;
    platform::Disk& disk_;
    const std::optional<std::filesystem::path> running_program_;
    mutable std::mutex mutex_;
    std::map<std::string, Offer, std::less<>> offers_;
    std::optional<std::filesystem::path> installed_;
};

}  // namespace vantorel::update
