#pragma once
// Files dropped on the main window. The web view gives a dropped file no
// path the page can read, so the host reports the local paths itself, with
// the drop point in the page's CSS pixels so the page can find the element
// under it. The page's own drag events still happen as usual.

#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/events.hpp"
#include "platform/policy.hpp"

namespace vantorel::platform {

struct FileDrop {
    std::vector<std::filesystem::path> paths;  // local files only; empty when the drop carried none
    double x = 0;
    double y = 0;
};

// Grants the dropped files, then emits "files-dropped" with {"paths": [...],
// "x": ..., "y": ...}.
void report_drop(bridge::EventSink& events, const FileDrop& drop, GrantedPaths& granted);

}  // namespace vantorel::platform
