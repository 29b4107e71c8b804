#pragma once
// How large the main window's page is drawn: a fixed ladder of levels the
// zoom shortcuts climb, and the small file in the application's folder that
// carries the level from one run to the next. The file is the user's only
// record of a cosmetic choice, so a bad one is never an error: it reads as
// the normal size.

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/file_system.hpp"
#include "platform/folders.hpp"
#include "platform/shell.hpp"

namespace vantorel::zoom {

inline constexpr std::array<int, 10> kLevels{50, 67, 80, 90, 100, 110, 125, 150, 175, 200};
inline constexpr int kNormal = 100;
inline constexpr char kFileName[] = "page-zoom.json";

// The level of the ladder closest to `percent`; a value halfway between two
// levels goes to the one nearer the normal size. Anything below the lowest
// level or above the highest (or not a number) is the normal size: such a
// value was never written by this program.
int snap(double percent);

// The level after one step from `level` (snapped first): the next level up
// or down, stopping at either end, or the normal size.
int step(int level, platform::ZoomStep step);

// The written form: {"zoom_percent": <level>}, two-space indentation, no
// final newline.
std::string encode(int level);
// The level a file's text holds: an object whose `zoom_percent` is a number,
// snapped to the ladder. Any other text is the normal size.
int decode(std::string_view text);

class ZoomFile {
public:
    ZoomFile(const platform::KnownFolders& folders, const platform::FileSystem& files, std::string app_id);

    // The kept level; the normal size when there is none or it cannot be read.
    int read() const;
    // Replaces the file whole, atomically. A failure names the file.
    Result<void> write(int level) const;

private:
    const platform::KnownFolders& folders_;
    const platform::FileSystem& files_;
    std::string app_id_;
};

// The level in force for this run. A change the file cannot keep still holds
// until the program ends; the failure goes to `report` as one line.
class PageZoom final : public platform::PageZoomControl {
public:
    using Keep = std::function<Result<void>(int level)>;
    using Report = std::function<void(std::string_view line)>;

    PageZoom(int level, Keep keep, Report report);

    int percent() const override { return level_; }
    int apply(platform::ZoomStep step) override;

private:
    int level_;
    Keep keep_;
    Report report_;
};

}  // namespace vantorel::zoom
