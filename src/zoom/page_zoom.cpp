/*
 * Keeps the page's zoom on a fixed ladder of levels and stores it as a small JSON file. Every
 * level from outside, whether a file's number or a caller's argument, passes through `snap` before
 * it is used for stepping. Reading falls back to the normal size on any failure, while writing
 * reports one. A step changes the level in memory first and then hands it to the `keep_` callback.
 */
#include "zoom/page_zoom.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include <nlohmann/json.hpp>

#include "platform/app_data.hpp"

namespace vantorel::zoom {
namespace {

constexpr char kMember[] = "zoom_percent";

// Snapping first guarantees that the search finds a level, so the index is always inside the
// ladder.
std::size_t index_of(int level) {
    const auto at = std::find(kLevels.begin(), kLevels.end(), snap(level));
    return static_cast<std::size_t>(std::distance(kLevels.begin(), at));
}

}  // namespace

int snap(double percent) {
    // Out of range means normal, not the nearest end: 201 gives 100, not 200.
    if (!std::isfinite(percent) || percent < kLevels.front() || percent > kLevels.back()) return kNormal;
    int best = kNormal;
    double best_distance = std::abs(percent - kNormal);
    for (const int level : kLevels) {
        const double distance = std::abs(percent - level);
        const bool nearer = distance < best_distance;
        // 85 is 5 away from both 80 and 90; 90 wins, being closer to 100. For 105 the starting
        // value 100 stays, since 110 is no nearer.
        const bool tie_toward_normal =
            distance == best_distance && std::abs(level - kNormal) < std::abs(best - kNormal);
        if (nearer || tie_toward_normal) {
            best = level;
            best_distance = distance;
        }
    }
    return best;
}

int step(int level, platform::ZoomStep step) {
    const std::size_t at = index_of(level);
    switch (step) {
        case platform::ZoomStep::in:
            return kLevels[std::min(at + 1, kLevels.size() - 1)];
        case platform::ZoomStep::out:
            // The index is unsigned, so subtracting from 0 would wrap around; the lowest level
            // stays where it is.
            return kLevels[at == 0 ? 0 : at - 1];
        case platform::ZoomStep::reset:
            break;
    }
    return kNormal;
}

std::string encode(int level) { return "{\n  \"" + std::string(kMember) + "\": " + std::to_string(level) + "\n}"; }

int decode(std::string_view text) {
    // The last argument turns exceptions off: malformed text gives a discarded value, which is not
    // an object and so reads as the normal size.
    const auto document = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!document.is_object()) return kNormal;
    const auto member = document.find(kMember);
    if (member == document.end() || !member->is_number()) return kNormal;
    return snap(member->get<double>());
}

ZoomFile::ZoomFile(const platform::KnownFolders& folders, const platform::FileSystem& files, std::string app_id)
    : folders_(folders), files_(files), app_id_(std::move(app_id)) {}

int ZoomFile::read() const {
    const auto path = platform::app_data_file(folders_, files_, app_id_, kFileName);
    if (!path || !files_.exists(*path)) return kNormal;
    const auto bytes = files_.read_file(*path);
    if (!bytes) return kNormal;
    return decode({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
}

Result<void> ZoomFile::write(int level) const {
    const auto path = platform::app_data_file(folders_, files_, app_id_, kFileName);
    if (!path) return Failure{std::string(kFileName) + ": " + path.error()};
    const std::string text = encode(level);
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    auto written = files_.write_file_atomically(*path, {data, text.size()}, platform::WriteMode::user_file);
    if (!written) return Failure{path->string() + ": " + written.error()};
    return {};
}

PageZoom::PageZoom(int level, Keep keep, Report report)
    : level_(snap(level)), keep_(std::move(keep)), report_(std::move(report)) {}

int PageZoom::apply(platform::ZoomStep step) {
    const int next = zoom::step(level_, step);
    // At either end of the ladder, or on a reset at normal size, nothing changes and nothing is
    // written.
    if (next == level_) return level_;
    level_ = next;
    // The level is already set, so a failed keep does not undo it. With an empty `report_` the
    // failure passes silently.
    if (auto kept = keep_(next); !kept && report_) {
        report_("the page zoom of " + std::to_string(next) + "% holds for this run only, it could not be kept: " +
                kept.error());
    }
    return level_;
}

}  // namespace vantorel::zoom
