/*
 * Turns one drop into one page event, granting each path before the page learns of it; a drop
 * without files still emits, with an empty list.
 */
#include "platform/drops.hpp"

#include "core/path_text.hpp"

namespace vantorel::platform {

void report_drop(bridge::EventSink& events, const FileDrop& drop, GrantedPaths& granted) {
    nlohmann::json paths = nlohmann::json::array();
    for (const auto& path : drop.paths) {
        granted.grant(path);
        paths.push_back(paths::to_text(path));
    }
    events.emit(bridge::events::kFilesDropped, {{"paths", std::move(paths)}, {"x", drop.x}, {"y", drop.y}});
}

}  // namespace vantorel::platform
