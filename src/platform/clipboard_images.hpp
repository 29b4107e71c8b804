#pragma once
// The private folder clipboard images are written to before the page can
// upload them: readable by the user alone, emptied when the program starts
// (whatever an earlier run left behind), and the only place a discard may
// remove a file from.

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/result.hpp"

namespace vantorel::platform {

class ClipboardImages {
public:
    // Creates `folder` (and its parent) for the user alone and removes the
    // files left in it. A symbolic link in the folder's place fails.
    static Result<ClipboardImages> open(const std::filesystem::path& folder);

    const std::filesystem::path& folder() const { return folder_; }
    // A new file of the folder with these bytes, never one that was there.
    Result<std::filesystem::path> write_png(std::span<const std::uint8_t> bytes) const;
    // Removes `path` when it names a file directly inside the folder, compared
    // after resolving links and dot segments; anything else fails with
    // "unknown path".
    Result<void> discard(const std::filesystem::path& path) const;

private:
    explicit ClipboardImages(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::filesystem::path folder_;  // canonical
};

}  // namespace vantorel::platform
