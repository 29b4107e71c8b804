#pragma once
// The application shell: event loop, top-level windows with web views, the
// embedded front end under the application's own origin, and the bridge that
// carries named commands from the main window's document to the host. The
// start-up code sees only this interface.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/reply.hpp"
#include "core/result.hpp"
#include "platform/clipboard.hpp"
#include "platform/policy.hpp"
#include "platform/windows.hpp"

namespace vantorel::platform {

// A document of the application's own origin: its bytes and content type.
struct ServedDocument {
    std::string bytes;
    std::string content_type;
};

// The zoom shortcuts of the main window: one level larger, one smaller, or
// the normal size.
enum class ZoomStep { in, out, reset };

// How large the main window's page is drawn, in percent of the normal size.
// The backend reads the keys and shows the level; which levels there are and
// how a level is kept across runs are decided behind this interface.
class PageZoomControl {
public:
    virtual ~PageZoomControl() = default;
    // The level to draw the first page at.
    virtual int percent() const = 0;
    // Answers the level to draw at once the step is taken.
    virtual int apply(ZoomStep step) = 0;
};

// Answers a request path of the application's own origin (without query or
// fragment); a failure is the text of the load error.
using DocumentServer = std::function<Result<ServedDocument>(std::string_view path)>;

struct ShellConfig {
    std::string product_name;
    std::string app_id;
    WindowSpec main_window;
    DocumentServer documents;                   // the application's own origin
    std::string document_policy;                // their Content-Security-Policy header
    GrantedPaths* granted_paths = nullptr;      // files dropped on the main window join it; outlives the shell
    SeenPastes* seen_pastes = nullptr;          // pastes made in the main window; outlives the shell
    PageZoomControl* page_zoom = nullptr;       // the main window's zoom and its shortcuts; outlives the shell
    std::optional<std::string> dev_server_url;  // loads the main window from here instead
    std::span<const std::uint8_t> icon_png;
    bool automation = false;  // WebDriver sessions may drive the windows (test builds)
};

class Application {
public:
    virtual ~Application() = default;
    // Runs the event loop until the last window closes; answers the exit status.
    virtual int run() = 0;
    virtual Windows& windows() = 0;
    // Close every window; run() then answers `status`.
    virtual void exit(int status) = 0;
    // Close every window; once the loop has ended `program` (the running
    // program when none is given) starts with the same arguments.
    virtual void restart(std::optional<std::filesystem::path> program) = 0;
};

// Runs once after the main window exists and before the loop runs.
using SetupHook = std::function<Result<void>(Windows&)>;
// Every call from the main window's document; `reply` is called exactly once.
using CommandHandler =
    std::function<void(std::string_view command, const nlohmann::json& args, bridge::ReplySink reply)>;

class ShellBuilder {
public:
    virtual ~ShellBuilder() = default;
    virtual void set_setup_hook(SetupHook hook) = 0;
    virtual void set_command_handler(CommandHandler handler) = 0;
    // Creates the main window and starts loading the entry document, then runs the set-up hook.
    virtual Result<std::unique_ptr<Application>> build(const ShellConfig& config) = 0;
};

}  // namespace vantorel::platform
