#pragma once
// An installed copy of the program, laid out as
//   <root>/versions/<version>/   one folder per installed version
//   <root>/current               a relative link to the version that starts
// and the steps that put a new version in place. A version folder only ever
// appears whole (renamed in from a temporary folder), and `current` only
// ever changes by one rename, so an interrupted install leaves the running
// version as it was.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "platform/disk.hpp"
#include "platform/programs.hpp"
#include "update/package_file.hpp"
#include "update/version.hpp"

namespace vantorel::update {

inline constexpr char kNotInstalled[] =
    "this copy of the program was not started from an installation, so it cannot update itself; "
    "install a release package to receive updates";

// The program's file name inside a version folder and in the package.
inline constexpr char kProgramName[] = "vantorel";

// The option that makes the program check, without a display, that it can
// start (its libraries load and its front end decompresses), and exit.
inline constexpr char kSelfCheckOption[] = "--self-check";
// Far longer than a check takes; a program that hangs must not hold the
// installation's lock for ever.
inline constexpr std::chrono::seconds kSelfCheckTimeLimit{60};

struct Installation {
    std::filesystem::path root;

    std::filesystem::path versions() const { return root / "versions"; }
    std::filesystem::path current() const { return root / "current"; }
    std::filesystem::path lock_file() const { return root / ".lock"; }
    // The program that starts next: through `current`.
    std::filesystem::path program() const { return current() / kProgramName; }
};

// The installation `executable` (the running program, links resolved) belongs
// to; kNotInstalled when it lies anywhere else.
Result<Installation> locate_installation(const std::filesystem::path& executable);

// The name a download goes to; it sits beside the versions folder so that
// stale ones are found again.
std::filesystem::path new_download_path(const Installation& installation);

// Removes the downloads, unpacking folders and link names an interrupted
// install left behind. Does nothing while another process installs.
void clean_stale_temporaries(const Installation& installation, platform::Disk& disk);

// Taken before a download begins and held until the install ends, so that
// no other process installs or cleans up meanwhile.
Result<std::unique_ptr<platform::FileLock>> lock_installation(const Installation& installation, platform::Disk& disk);

// Whether `current` names a version at least as new as `version`, whose
// folder holds the program: then installing `version` would add nothing, or
// move `current` back.
bool current_is_at_least(const Installation& installation, const Version& version);

// Unpacks a verified package, whose one top-level folder must be named
// "vantorel-<version>" and hold the program, runs the program's self-check,
// puts it into versions/<version>, makes it current, and removes every other
// version except the one that was current before and the one running now.
// Answers the program that starts next; when `current` already names this
// version or a newer one, changes nothing. `lock` shows that the caller
// holds the installation's lock.
Result<std::filesystem::path> install_package(const Installation& installation, const platform::FileLock& lock,
                                              platform::Disk& disk, platform::Programs& programs,
                                              PackageFile& package, const Version& version,
                                              const std::filesystem::path& running_executable);

}  // namespace vantorel::update
