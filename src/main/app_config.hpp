#pragma once
// The compiled application configuration: one immutable record built from the
// build settings and materialised once at start-up.

#include <optional>
#include <string>

#include "platform/windows.hpp"

namespace vantorel {

// Where the release manifest is served and the key its packages are signed with.
struct ReleaseSettings {
    std::string endpoint;
    std::string public_key;  // Base64 of the minisign public-key file
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string app_id;
    platform::WindowSpec main_window;
    std::optional<std::string> dev_server_url;  // set in development builds
    ReleaseSettings release;
};

AppConfig compiled_config();

}  // namespace vantorel
