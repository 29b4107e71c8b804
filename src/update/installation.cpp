#include "update/installation.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "core/os_error.hpp"
#include "core/random_name.hpp"
#include "update/archive.hpp"
#include "update/removed_on_exit.hpp"

namespace vantorel::update {
namespace {

namespace fs = std::filesystem;

constexpr char kDownloadPrefix[] = ".download-";
constexpr char kStagingPrefix[] = ".staging-";
constexpr char kLinkPrefix[] = ".current-";

// std::filesystem reports the system's own error numbers.
Failure fs_failure(const std::error_code& error) { return os_failure(error.value()); }

Failure busy() { return Failure{"another update is being installed at this moment"}; }

// The version folder's name `current` names, or empty.
std::string current_version(const Installation& installation) {
    std::error_code error;
    const auto target = fs::read_symlink(installation.current(), error);
    return error ? std::string() : target.filename().string();
}

Result<void> switch_current(const Installation& installation, const std::string& version) {
    const auto link = installation.root / random_name(kLinkPrefix);
    std::error_code error;
    // Relative, so that the whole installation can move.
    fs::create_symlink(fs::path("versions") / version, link, error);
    if (error) return fs_failure(error);
    fs::rename(link, installation.current(), error);
    if (error) {
        std::error_code ignored;
        fs::remove(link, ignored);
        return fs_failure(error);
    }
    return {};
}

// Leaves the new version, the one it replaced and the one running now.
void remove_old_versions(const Installation& installation, const std::array<std::string, 3>& keep) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(installation.versions(), error)) {
        const auto name = entry.path().filename().string();
        if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

}  // namespace

Result<Installation> locate_installation(const fs::path& executable) {
    const auto version_folder = executable.parent_path();
    const auto versions = version_folder.parent_path();
    if (!executable.is_absolute() || versions.filename() != "versions" || version_folder == versions) {
        return Failure{kNotInstalled};
    }
    Installation installation{versions.parent_path()};
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(installation.current(), error))) return Failure{kNotInstalled};
    return installation;
}

fs::path new_download_path(const Installation& installation) {
    return installation.root / random_name(kDownloadPrefix);
}

void clean_stale_temporaries(const Installation& installation, platform::Disk& disk) {
    auto lock = disk.try_lock(installation.lock_file());
    if (!lock || !*lock) return;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(installation.root, error)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(kDownloadPrefix) || name.starts_with(kStagingPrefix) || name.starts_with(kLinkPrefix)) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    }
}

Result<std::unique_ptr<platform::FileLock>> lock_installation(const Installation& installation, platform::Disk& disk) {
    auto lock = disk.try_lock(installation.lock_file());
    if (!lock) return lock.failure();
    if (!*lock) return busy();
    return std::move(*lock);
}

bool current_is_at_least(const Installation& installation, const Version& version) {
    const auto name = current_version(installation);
    const auto current = parse_version(name);
    std::error_code error;
    return current && precedence(*current, version) >= 0 &&
           fs::is_regular_file(installation.versions() / name / kProgramName, error);
}

Result<fs::path> install_package(const Installation& installation, const platform::FileLock&, platform::Disk& disk,
                                 platform::Programs& programs, PackageFile& package, const Version& version,
                                 const fs::path& running_executable) {
    const std::string name = version.text();
    std::error_code error;
    // Another process of this installation got there first.
    if (current_is_at_least(installation, version)) return installation.program();

    const auto staging = installation.root / random_name(kStagingPrefix);
    fs::create_directory(staging, error);
    if (error) return fs_failure(error);
    const RemovedOnExit discard_staging(staging);

    if (auto unpacked = extract_package(package, staging); !unpacked) return unpacked.failure();
    const auto top = staging / ("vantorel-" + name);
    auto listing = fs::directory_iterator(staging, error);
    if (error) return fs_failure(error);
    const auto entries = std::distance(begin(listing), end(listing));
    if (entries != 1 || !fs::is_directory(fs::symlink_status(top, error))) {
        return Failure{"the package does not hold the one folder vantorel-" + name};
    }
    if (!fs::is_regular_file(fs::symlink_status(top / kProgramName, error))) {
        return Failure{"the package does not hold the program"};
    }
    // A program that cannot start (a library missing on this system, a
    // damaged build) never becomes the one that starts.
    const std::string check[] = {kSelfCheckOption};
    if (auto checked = programs.run(top / kProgramName, check, kSelfCheckTimeLimit); !checked) {
        return Failure{"the new version cannot start: " + checked.error()};
    }

    fs::create_directories(installation.versions(), error);
    if (error) return fs_failure(error);
    const auto destination = installation.versions() / name;
    // A folder of this version that is not current came from an install cut
    // short after its rename; it is replaced, never trusted.
    if (fs::exists(fs::symlink_status(destination, error))) {
        fs::rename(destination, staging / "replaced", error);
        if (error) return fs_failure(error);
    }
    fs::rename(top, destination, error);
    if (error) return fs_failure(error);
    // The new folder, its files and its entry in versions/ must be on the
    // disk before `current` can name it.
    if (auto flushed = disk.flush(installation.versions()); !flushed) return flushed.failure();

    const auto previous = current_version(installation);
    if (auto switched = switch_current(installation, name); !switched) return switched.failure();
    // The switch has happened and the new version starts next, whatever a
    // later flush reports: the crash it guards against would at worst start
    // the previous version, which is still whole.
    (void)disk.flush(installation.root);

    remove_old_versions(installation, {name, previous, running_executable.parent_path().filename().string()});
    return installation.program();
}

}  // namespace vantorel::update
