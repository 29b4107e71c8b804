#pragma once
// The updater's two steps: check the release host for a newer version, then
// download, verify and install it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "net/connection.hpp"
#include "platform/disk.hpp"
#include "update/download.hpp"
#include "update/manifest.hpp"

namespace vantorel::update {

// Far above any real package, far below what would fill a disk by surprise.
inline constexpr std::uint64_t kPackageSizeLimit = 512ull * 1024 * 1024;

struct UpdaterSettings {
    std::string endpoint;
    std::string public_key;       // Base64 of the minisign public-key file
    std::string running_version;  // the version the program reports
    std::vector<std::string> target_keys;
    net::ConnectionRules network;
    std::uint64_t package_size_limit = kPackageSizeLimit;
};

// Nothing when no newer version is offered (204, an older or equal version).
Result<std::optional<Offer>> check_for_update(const UpdaterSettings& settings, std::chrono::milliseconds timeout);

// Downloads the offer's package beside the installation of
// `running_executable`, verifies it, installs it and makes it current.
// Answers the program to start for the new version. On any failure nothing
// new is installed and the download is gone.
Result<std::filesystem::path> download_and_install(const UpdaterSettings& settings, const Offer& offer,
                                                   const std::filesystem::path& running_executable,
                                                   platform::Disk& disk, const DownloadEvents& events);

}  // namespace vantorel::update
