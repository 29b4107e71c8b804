#pragma once
// The compiled application configuration: one immutable record built from the
// build settings and materialised once at start-up.

#include <optional>
#include <string>

#include "platform/windows.hpp"

namespace vantorel {

struct UpdaterSettings {
    std::string endpoint;
    std::string public_key;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string app_id;
    platform::WindowSpec main_window;
    std::optional<std::string> dev_server_url;  // set in development builds
    UpdaterSettings updater;
};

AppConfig compiled_config();

}  // namespace vantorel
