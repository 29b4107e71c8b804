#pragma once
// The compiled application configuration: one immutable record built from the
// build settings and materialised once at start-up.

#include <optional>
#include <string>

#include "platform/shell.hpp"

namespace vantorel {

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string app_id;
    platform::WindowSpec main_window;
    std::optional<std::string> dev_server_url;  // set in development builds
    platform::UpdaterSettings updater;
};

AppConfig compiled_config();

}  // namespace vantorel
