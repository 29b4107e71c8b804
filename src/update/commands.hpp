#pragma once
// The updater's commands, under the names the page knows them by:
// "shell:check_update" and "shell:download_and_install". Both run on a
// worker thread of their own: a check may wait for its whole time-out, and
// a download for as long as the package takes.

#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/commands.hpp"
#include "update/service.hpp"

namespace vantorel::update {

// The name of the event that carries the download's steps to the page.
inline constexpr char kDownloadEvent[] = "update-download";

// Sends one step of a download to the page as the payload of kDownloadEvent:
// {"event": "Started", "contentLength"?: n}, {"event": "Progress",
// "chunkLength": n} or {"event": "Finished"}. Called on the downloading
// worker thread; the steps must reach the page in the order sent.
using StepSink = std::function<void(nlohmann::json step)>;

// The check's time-out when the page gives none.
inline constexpr std::chrono::milliseconds kDefaultCheckTimeout{15000};

// `bodies` must outlive the table and every call in flight.
std::vector<bridge::Command> commands(UpdateBodies& bodies, StepSink steps);

}  // namespace vantorel::update
