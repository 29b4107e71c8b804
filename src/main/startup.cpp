#include "main/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "app/embedded_assets.hpp"
#include "app/frontend.hpp"
#include "bridge/commands.hpp"
#include "config/build_config.hpp"
#include "files/commands.hpp"
#include "main/app_config.hpp"
#include "main/host_commands.hpp"
#include "net/connection.hpp"
#include "platform/backend.hpp"
#include "shell/commands.hpp"
#include "update/commands.hpp"
#include "update/installation.hpp"
#include "update/service.hpp"
#include "zoom/page_zoom.hpp"

namespace vantorel {
namespace {

constexpr std::size_t kConstructionStack = 8 * 1024 * 1024;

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

// Asked by an install before it makes this program the one that starts:
// reaching main at all means the loader found every library, and the front
// end the window would show must decompress. Needs no display.
bool self_check_requested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], update::kSelfCheckOption) == 0) return true;
    }
    return false;
}

int self_check() {
    if (auto checked = app::check_files(assets::embedded_files()); !checked) return fatal(checked.error());
    return 0;
}

Result<void> maximize_main_window(platform::Windows& windows) {
    if (!windows.has_window("main")) return Failure{"main window not found"};
    return windows.maximize("main");
}

std::unique_ptr<HostCommands> host_commands(platform::Backend& backend, const AppConfig& config,
                                            platform::GrantedPaths& granted) {
    auto folders = backend.known_folders(process_environment());
    // The key stays on this machine even where settings roam.
    auto local = folders->local_app_data();
    auto protection = backend.data_protection({local ? std::optional(*local / config.app_id) : std::nullopt,
                                               config.product_name, config.app_id});
    return make_host_commands(HostCommandsConfig{config.app_id, build::kGatewayUrl, &granted},
                              {backend.file_system(), std::move(folders), std::move(protection),
                               backend.file_dialogs(), backend.file_manager()});
}

update::UpdaterSettings updater_settings(const AppConfig& config) {
    return update::UpdaterSettings{
        .endpoint = config.release.endpoint,
        .public_key = config.release.public_key,
        .running_version = config.version,
        .target_keys = update::target_keys(update::native_target(), std::nullopt),
        .network = net::standard_rules(),
    };
}

// An install cut short (the machine went down, the process was killed)
// leaves its download or unpacked folder behind; the next start removes it.
void clean_after_interrupted_installs(const std::optional<std::filesystem::path>& program, platform::Disk& disk) {
    if (!program) return;
    if (auto installation = update::locate_installation(*program)) update::clean_stale_temporaries(*installation, disk);
}

}  // namespace

int run_application(int argc, char** argv) {
    if (self_check_requested(argc, argv)) return self_check();
    auto backend = platform::make_backend();

    std::optional<AppConfig> config;
    try {
        auto constructed = backend->run_on_thread_with_stack(kConstructionStack, [&] { config = compiled_config(); });
        if (!constructed) return fatal(constructed.error());
    } catch (const std::exception& error) {
        return fatal(std::string("failed to construct the configuration: ") + error.what());
    }

    const auto disk = backend->disk();
    const auto programs = backend->programs();
    const auto program = backend->running_program();
    clean_after_interrupted_installs(program, *disk);
    update::UpdateService updater(updater_settings(*config), *disk, *programs, program);

    // What the user hands over in this run: read and uploaded only from here.
    platform::GrantedPaths granted;
    platform::SeenPastes pastes;
    bridge::CommandTable table;
    auto bodies = host_commands(*backend, *config, granted);
    if (auto added = add_host_commands(table, {*bodies, *bodies, *bodies, *bodies, backend->events()}); !added) {
        return fatal(added.error());
    }
    if (auto added = table.add(update::commands(updater, backend->events())); !added) return fatal(added.error());
    auto executor = backend->executor();
    bridge::Dispatcher dispatcher(table, *executor);

    auto builder = backend->shell_builder();
    builder->set_setup_hook(&maximize_main_window);
    builder->set_command_handler(
        [&dispatcher](std::string_view command, const nlohmann::json& args, bridge::ReplySink reply) {
            dispatcher.dispatch(command, args, std::move(reply));
        });

    // Read before the window exists, so the first page is drawn at the kept size.
    const auto zoom_files = backend->file_system();
    const auto zoom_folders = backend->known_folders(process_environment());
    const zoom::ZoomFile zoom_file(*zoom_folders, *zoom_files, config->app_id);
    zoom::PageZoom page_zoom(
        zoom_file.read(), [&zoom_file](int level) { return zoom_file.write(level); },
        [](std::string_view line) { std::cerr << build::kProductName << ": " << line << std::endl; });

    const app::Frontend frontend(assets::embedded_files());
    platform::ShellConfig shell_config{
        .product_name = config->product_name,
        .app_id = config->app_id,
        .main_window = config->main_window,
        .documents = [&frontend](std::string_view path) -> Result<platform::ServedDocument> {
            auto served = frontend.serve(path);
            if (!served) return served.failure();
            return platform::ServedDocument{std::move(served->bytes), std::move(served->content_type)};
        },
        .document_policy = platform::content_security_policy(assets::script_hashes()),
        .granted_paths = &granted,
        .seen_pastes = &pastes,
        .page_zoom = &page_zoom,
        .dev_server_url = config->dev_server_url,
        .icon_png = assets::application_icon_png(),
        .automation = automation_requested(argc, argv),
    };
    auto app = builder->build(shell_config);
    if (!app) return fatal(app.error());

    // The facilities act on the built application. No call can arrive
    // before the loop runs, so they join the table in time.
    auto notifications = backend->notifications(config->product_name, config->app_id);
    auto clipboard = backend->clipboard(config->app_id);
    for (auto rows : {shell::window_commands(*app.value(), config->product_name),
                      shell::process_commands(*app.value(), [&updater] { return updater.restart_program(); }),
                      shell::notification_commands(*notifications),
                      files::clipboard_commands(*clipboard, granted, pastes)}) {
        if (auto added = table.add(std::move(rows)); !added) return fatal(added.error());
    }

    const int status = app.value()->run();
    // Leave without waiting for relay calls still in flight: the front end
    // that wanted their answers is gone, and nothing they hold needs saving.
    std::fflush(nullptr);
    std::quick_exit(status);
}

}  // namespace vantorel
