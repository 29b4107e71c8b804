#pragma once
// The shell's own facilities as ordinary commands, decoded as strictly as
// every other: the page's windows ("shell:create_window",
// "shell:close_window", "shell:window_labels"), process control
// ("shell:exit", "shell:restart") and the updater ("shell:check_update",
// "shell:download_and_install").

#include <vector>

#include "bridge/commands.hpp"
#include "platform/shell.hpp"

namespace vantorel::shell {

// `product_name` titles windows the page opens without a title. `app` must
// outlive the table.
std::vector<bridge::Command> window_commands(platform::Application& app, std::string product_name);
std::vector<bridge::Command> process_commands(platform::Application& app);
// Nothing is downloaded or installed yet: both answer that the updater is not available.
std::vector<bridge::Command> updater_commands();

}  // namespace vantorel::shell
