#pragma once
// The updater's commands, under the names the page knows them by:
// "shell:check_update" and "shell:download_and_install". Both run on a
// worker thread of their own: a check may wait for its whole time-out, and
// a download for as long as the package takes.

#include <chrono>
#include <vector>

#include "bridge/commands.hpp"
#include "bridge/events.hpp"
#include "update/service.hpp"

namespace vantorel::update {

// The check's time-out when the page gives none.
inline constexpr std::chrono::milliseconds kDefaultCheckTimeout{15000};

// The download's steps go to the page as "update-download" events.
// `bodies` and `events` must outlive the table and every call in flight.
std::vector<bridge::Command> commands(UpdateBodies& bodies, bridge::EventSink& events);

}  // namespace vantorel::update
