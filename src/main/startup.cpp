#include "main/startup.hpp"

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <iostream>
#include <optional>

#include "app/embedded_assets.hpp"
#include "app/frontend.hpp"
#include "config/build_config.hpp"
#include "main/app_config.hpp"
#include "main/dispatch.hpp"
#include "main/host_commands.hpp"
#include "platform/shell.hpp"

namespace vantorel {
namespace {

constexpr std::size_t kConstructionStack = 8 * 1024 * 1024;
// Relay calls wait on the network, not the processor; a few are plenty.
constexpr std::size_t kWorkerThreads = 4;

int fatal(const std::string& message) {
    std::cerr << build::kProductName << ": " << message << "\n";
    return 1;
}

bool automation_requested(int argc, char** argv) {
    if (!build::kTestHooks) return false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) return true;
    }
    return false;
}

Result<void> maximize_main_window(platform::AppHandle& app) {
    if (!app.has_window("main")) return Failure{"main window not found"};
    return app.maximize("main");
}

}  // namespace

int run_application(int argc, char** argv) {
    platform::apply_gpu_workarounds();

    std::optional<AppConfig> config;
    try {
        auto constructed = platform::run_on_thread_with_stack(kConstructionStack, [&] { config = compiled_config(); });
        if (!constructed) return fatal(constructed.error());
    } catch (const std::exception& error) {
        return fatal(std::string("failed to construct the configuration: ") + error.what());
    }

    auto builder = platform::make_shell_builder();
    if (auto registered = builder->register_process_facility(); !registered) return fatal(registered.error());
    if (auto registered = builder->register_updater_facility(config->updater); !registered) {
        return fatal(registered.error());
    }
    builder->set_setup_hook(&maximize_main_window);

    auto executor = platform::make_main_loop_executor(kWorkerThreads);
    auto bodies = make_host_commands(HostCommandsConfig{config->app_id});
    CommandDispatcher dispatcher(*bodies, *executor);
    builder->set_command_handler([&dispatcher](std::string_view command, const nlohmann::json& args,
                                               ReplySink reply) {
        return dispatcher.dispatch(command, args, std::move(reply));
    });

    const app::Frontend frontend(assets::embedded_files());
    platform::ShellConfig shell_config{
        .product_name = config->product_name,
        .app_id = config->app_id,
        .main_window = config->main_window,
        .frontend = &frontend,
        .dev_server_url = config->dev_server_url,
        .icon_png = assets::application_icon_png(),
        .automation = automation_requested(argc, argv),
    };
    auto app = builder->build(shell_config);
    if (!app) return fatal(app.error());
    const int status = app.value()->run();
    // Leave without waiting for relay calls still in flight: the front end
    // that wanted their answers is gone, and nothing they hold needs saving.
    std::fflush(nullptr);
    _exit(status);
}

}  // namespace vantorel
