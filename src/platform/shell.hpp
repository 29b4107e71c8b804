#pragma once
// The application shell: event loop, top-level windows with web views, the
// embedded front end under the application's own origin, and the bridge that
// carries named commands from the main window's document to the host.
// The portable start-up code sees only this interface.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/frontend.hpp"
#include "core/result.hpp"
#include "main/dispatch.hpp"

namespace vantorel::platform {

struct WindowSpec {
    std::string label;
    std::string url;
    std::string title;
    int width = 800;
    int height = 600;
    bool center = false;
    bool resizable = true;
    bool focus = true;
};

struct UpdaterSettings {
    std::string endpoint;
    std::string public_key;
};

struct ShellConfig {
    std::string product_name;
    std::string app_id;
    WindowSpec main_window;
    const app::Frontend* frontend = nullptr;  // served under app://localhost
    std::optional<std::string> dev_server_url;  // loads the main window from here instead
    std::span<const std::uint8_t> icon_png;
    bool automation = false;  // WebDriver sessions may drive the windows (test builds)
};

// What the set-up hook may do with the built application.
class AppHandle {
public:
    virtual ~AppHandle() = default;
    virtual bool has_window(std::string_view label) const = 0;
    virtual Result<void> maximize(std::string_view label) = 0;
};

class Application {
public:
    virtual ~Application() = default;
    // Runs the event loop until the last window closes; answers the exit status.
    virtual int run() = 0;
};

using SetupHook = std::function<Result<void>(AppHandle&)>;
using CommandHandler =
    std::function<DispatchOutcome(std::string_view command, const nlohmann::json& args, ReplySink reply)>;

class ShellBuilder {
public:
    virtual ~ShellBuilder() = default;
    virtual Result<void> register_process_facility() = 0;
    virtual Result<void> register_updater_facility(const UpdaterSettings& settings) = 0;
    virtual void set_setup_hook(SetupHook hook) = 0;
    virtual void set_command_handler(CommandHandler handler) = 0;
    // Creates the main window and starts loading the entry document, then runs the set-up hook.
    virtual Result<std::unique_ptr<Application>> build(const ShellConfig& config) = 0;
};

std::unique_ptr<ShellBuilder> make_shell_builder();

// Runs jobs on worker threads and posts their answers back to the main loop.
std::unique_ptr<Executor> make_main_loop_executor(std::size_t worker_threads);

// Where the user has not chosen otherwise, switches off web-view features
// known to show a blank window on this machine's graphics driver. Must run
// before any other thread starts.
void apply_gpu_workarounds();

// Runs `job` on a new thread with the given stack size and waits for it.
Result<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& job);

}  // namespace vantorel::platform
