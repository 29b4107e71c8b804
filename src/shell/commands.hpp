#pragma once
// The shell's own facilities as ordinary commands, decoded as strictly as
// every other: the page's windows ("shell:create_window",
// "shell:close_window", "shell:window_labels") and process control
// ("shell:exit", "shell:restart"). The updater's commands live with the
// updater.

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "bridge/commands.hpp"
#include "platform/notifications.hpp"
#include "platform/shell.hpp"

namespace vantorel::shell {

// `product_name` titles windows the page opens without a title. `app` must
// outlive the table.
std::vector<bridge::Command> window_commands(platform::Application& app, std::string product_name);

// The program a restart starts instead of the running one (a version that
// was installed meanwhile), or nothing to start the running one again.
using RestartProgram = std::function<std::optional<std::filesystem::path>()>;

std::vector<bridge::Command> process_commands(platform::Application& app, RestartProgram restart_program);

// Answers null once the notification is handed over, whether or not a
// notification service shows it. `notifications` must outlive the table.
std::vector<bridge::Command> notification_commands(platform::Notifications& notifications);

}  // namespace vantorel::shell
