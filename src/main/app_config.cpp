/*
 * Copies the build and release constants into a single AppConfig and adds the fixed layout of the
 * main window.
 */
#include "main/app_config.hpp"

#include "config/build_config.hpp"
#include "config/release_config.hpp"

namespace vantorel {

AppConfig compiled_config() {
    AppConfig config;
    config.product_name = build::kProductName;
    config.version = build::kVersion;
    config.app_id = build::kAppId;
    config.main_window = platform::WindowSpec{
        .label = "main",
        .url = "index.html",
        .title = build::kProductName,
        .width = 1460,
        .height = 960,
        .center = false,
        .resizable = true,
        .focus = true,
    };
    // Stays empty outside development mode, so readers must check the optional before using the
    // address.
    if (build::kDevMode) config.dev_server_url = build::kDevServerUrl;
    config.release = ReleaseSettings{build::kUpdateEndpoint, build::kUpdatePublicKey};
    return config;
}

}  // namespace vantorel
