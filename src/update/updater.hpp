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
#include "platform/programs.hpp"
#include "update/download.hpp"
#include "update/manifest.hpp"

namespace vantorel::update {

// Far above any real package, far below what would fill a disk by surprise.
inline constexpr std::uint64_t kPackageSizeLimit = 512ull * 1024 * 1024;

// However steadily the bytes trickle in, the package's download ends by
// then, so that a slow server cannot hold the installation's lock for hours.
inline constexpr std::chrono::milliseconds kPackageDeadline = std::chrono::minutes(30);

struct UpdaterSettings {
    std::string endpoint;
    std::string public_key;       // Base64 of the minisign public-key file
    std::string running_version;  // the version the program reports
    std::vector<std::string> target_keys;
    net::ConnectionRules network;
    std::uint64_t package_size_limit = kPackageSizeLimit;
    std::chrono::milliseconds package_deadline = kPackageDeadline;
};

// Nothing when no newer version is offered (204, an older or equal version).
Result<std::optional<Offer>> check_for_update(const UpdaterSettings& settings, std::chrono::milliseconds timeout);

// Downloads the offer's package beside the installation of
// `running_executable`, verifies it, installs it and makes it current.
// Answers the program to start for the new version. When `current` already
// names the offered version or a newer one, downloads nothing, reports the
// install finished and answers that program. On any failure nothing new is
// installed and the download is gone.
Result<std::filesystem::path> download_and_install(const UpdaterSettings& settings, const Offer& offer,
                                                   const std::filesystem::path& running_executable,
                                                   platform::Disk& disk, platform::Programs& programs,
                                                   const DownloadEvents& events);

}  // namespace vantorel::update
