/*
 * Builds the GTK application around a WebKitGTK view and carries it from start-up to exit or
 * restart. build() checks its inputs and prepares the process before the display opens; start()
 * then creates the web context, the window registry, the bridge and the main window, and the
 * set-up hook runs last. From there run() stays in the GTK main loop until the registry reports
 * that its last window is gone. exit() and restart() only note what is wanted and close the
 * windows; run() acts on the note once the loop has ended.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "platform/linux/automation.hpp"
#include "platform/linux/bridge.hpp"
#include "platform/linux/desktop_identity.hpp"
#include "platform/linux/drawing.hpp"
#include "platform/linux/drops.hpp"
#include "platform/linux/engine.hpp"
#include "platform/linux/gobject.hpp"
#include "platform/linux/navigation.hpp"
#include "platform/linux/pastes.hpp"
#include "platform/linux/portal.hpp"
#include "platform/linux/scheme.hpp"
#include "platform/linux/shell.hpp"
#include "platform/linux/window_registry.hpp"
#include "platform/linux/zoom_keys.hpp"
#include "platform/navigation.hpp"

namespace vantorel::platform::linux_backend {
namespace {

using Json = nlohmann::json;

// An empty or undecodable image gives nullptr, and start() then goes on without a default icon
// instead of failing.
GObjectPtr<GdkPixbuf> load_icon(std::span<const std::uint8_t> png) {
    if (png.empty()) return nullptr;
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    if (!gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) ||
        !gdk_pixbuf_loader_close(loader.get(), nullptr)) {
        return nullptr;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    // The loader owns the pixbuf and is released on return, so the result needs a reference of its
    // own.
    return GObjectPtr<GdkPixbuf>(pixbuf != nullptr ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr);
}

// With base /home/u/.cache and app_id demo this gives /home/u/.cache/demo/webview. Data and cache
// use different bases, so the same tail does not make them collide.
std::string app_directory(const gchar* base, const std::string& app_id) {
    GCharPtr path(g_build_filename(base, app_id.c_str(), "webview", nullptr));
    return path.get();
}

// The program's own command line, for a restart with the same arguments.
std::vector<std::string> own_command_line() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string current;
    for (char c : raw) {
        // The kernel ends each argument with a NUL, so the bytes of "demo", NUL, "--x", NUL become
        // {"demo", "--x"}. An empty argument is kept as an empty string. If the file cannot be
        // read the list is empty, and restart_now() then starts nothing.
        if (c == '\0') {
            args.push_back(std::move(current));
            // A moved-from string holds an unspecified value; without this, leftovers could run
            // into the next argument.
            current.clear();
        } else {
            current += c;
        }
    }
    return args;
}

// The bridge, the scheme handler, the automation hooks and the navigation guard are given pointers
// to members, and the lambdas capture this. The object must therefore stay at one address, which
// build() ensures by creating it on the heap.
class LinuxApplication final : public Application, public Windows {
public:
    LinuxApplication(const ShellConfig& config, CommandHandler handler, SharedMainView main_view)
        : config_(config),
          handler_(std::move(handler)),
          main_view_(std::move(main_view)),
          own_origin_(config.dev_server_url ? origin_of(*config.dev_server_url) : std::string(kAppOrigin)),
          served_{config.documents, config.document_policy} {}

    ~LinuxApplication() override {
        // The registry goes first: its destructor disconnects the windows' handlers, so a late
        // destroy signal cannot reach it. The context may be referenced elsewhere and live on, so
        // handlers that carry automation_ as their data are taken off it too.
        registry_.reset();
        if (context_) g_signal_handlers_disconnect_by_data(context_.get(), &automation_);
    }

    Result<void> start() {
        GObjectPtr<WebKitWebsiteDataManager> data_manager(WEBKIT_WEBSITE_DATA_MANAGER(
            g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                         app_directory(g_get_user_data_dir(), config_.app_id).c_str(), "base-cache-directory",
                         app_directory(g_get_user_cache_dir(), config_.app_id).c_str(), nullptr)));
        context_ = make_web_context(data_manager.get());
        register_app_scheme(context_.get(), &served_);
        refuse_downloads(context_.get());

        icon_ = load_icon(config_.icon_png);
        if (icon_) gtk_window_set_default_icon(icon_.get());
        // The callback runs when the last window is destroyed, whether the user closed it or
        // close_all() did, and is what lets run() return.
        registry_ = std::make_unique<WindowRegistry>(context_.get(), config_.automation, icon_.get(),
                                                                    [] { gtk_main_quit(); });

        bridge_.router = [this](const std::string& command, const Json& args, bridge::ReplySink reply) {
            handler_(command, args, std::move(reply));
        };
        bridge_.own_origin = own_origin_;
        bridge_.main_view = main_view_;
        main_content_.reset(webkit_user_content_manager_new());
        install_bridge(main_content_.get(), &bridge_);

        const std::string uri = config_.dev_server_url ? *config_.dev_server_url
                                                       : std::string(kAppOrigin) + "/" +
                                                             config_.main_window.url;
        if (config_.automation) {
            // The driver asks for its first view once the session starts;
            // the main window is created now so the set-up hook can find it.
            automation_.browser_name = "vantorel";
            automation_.create_view = [this]() -> WebKitWebView* {
                // The first request gets the existing main view; later ones each get a new blank
                // window, labelled automation-1, automation-2 and so on. The flag is set before
                // the lookup, so the main view is offered once even if its window is already gone.
                if (!main_view_handed_) {
                    main_view_handed_ = true;
                    return registry_->view(config_.main_window.label);
                }
                WindowSpec spec{"automation-" + std::to_string(++automation_windows_), "about:blank",
                                config_.product_name};
                auto view = registry_->create(spec, "about:blank", nullptr);
                return view ? view.value() : nullptr;
            };
            allow_automation(context_.get(), &automation_);
        }
        // A video the user opens in the main window starts with its sound, well after the click
        // that opened it: it first loads the file, so the click no longer counts as the user's.
        const double zoom = config_.page_zoom != nullptr ? zoom_level(config_.page_zoom->percent()) : 1.0;
        auto main_view =
            registry_->create(config_.main_window, uri, main_content_.get(), Autoplay::with_sound, zoom);
        if (!main_view) return main_view.failure();
        if (config_.page_zoom != nullptr) zoom_with_keys(main_view.value(), *config_.page_zoom);
        // create() has already asked for the page, so the guard and the listeners are attached
        // here, before run() enters the main loop. granted_paths and seen_pastes must be set in
        // the configuration; only page_zoom may be null.
        guard_navigation(main_view.value(), &own_origin_);
        report_file_drops(main_view.value(), *main_view_, *config_.granted_paths);
        note_pastes(main_view.value(), *config_.seen_pastes);
        main_view_->attach(registry_->find(config_.main_window.label), main_view.value(), own_origin_);
        return {};
    }

    int run() override {
        gtk_main();
        // The new process is started only after the loop has ended, when the windows of this one
        // are closed.
        if (restart_program_) restart_now(*restart_program_);
        return exit_code_;
    }

    Windows& windows() override { return *this; }

    void exit(int status) override {
        // Stored before the windows close, because closing the last one ends the loop and run()
        // then returns this value.
        exit_code_ = status;
        registry_->close_all();
    }

    void restart(std::optional<std::filesystem::path> program) override {
        std::error_code error;
        // If the link cannot be read, the error overload returns an empty path instead of
        // throwing, and restart_now() treats that as nothing to start.
        restart_program_ = program ? std::move(*program) : std::filesystem::read_symlink("/proc/self/exe", error);
        registry_->close_all();
    }

    Result<void> create(const WindowSpec& spec, const std::string& address) override {
        // The null content manager marks a secondary window: it gets a fresh manager without the
        // bridge, fixed geometry and guarded navigation.
        auto created = registry_->create(spec, address, nullptr);
        if (!created) return created.failure();
        return {};
    }

    Result<void> close(std::string_view label) override { return registry_->close(label); }

    bool has_window(std::string_view label) const override { return registry_->find(label) != nullptr; }

    Result<void> maximize(std::string_view label) override {
        GtkWindow* window = registry_->find(label);
        if (window == nullptr) return Failure{"window not found: " + std::string(label)};
        gtk_window_maximize(window);
        return {};
    }

    std::vector<std::string> labels() const override { return registry_->labels(); }

private:
    void restart_now(const std::filesystem::path& program) {
        auto args = own_command_line();
        if (program.empty() || args.empty()) return;
        // The file to run, then the whole argument vector with its own argv[0].
        std::string file = program.string();
        // For /opt/demo started as "demo --x" the vector is {"/opt/demo", "demo", "--x", nullptr}.
        // The entries point into file and args, so both must stay alive and unchanged until the
        // spawn call returns.
        std::vector<gchar*> argv{file.data()};
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // Never through a shell.
        g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_FILE_AND_ARGV_ZERO, nullptr, nullptr, nullptr, nullptr);
    }

    ShellConfig config_;
    CommandHandler handler_;
    SharedMainView main_view_;
    std::string own_origin_;
    GObjectPtr<WebKitWebContext> context_;
    GObjectPtr<GdkPixbuf> icon_;
    GObjectPtr<WebKitUserContentManager> main_content_;
    ServedOrigin served_;
    BridgeEndpoint bridge_;
    AutomationHooks automation_;
    std::unique_ptr<WindowRegistry> registry_;
    bool main_view_handed_ = false;
    int automation_windows_ = 0;
    // Set once a restart is asked for; empty when the running program
    // could not be found.
    std::optional<std::filesystem::path> restart_program_;
    // Stays 0 when the user simply closes the last window or a restart is asked for.
    int exit_code_ = 0;
};

// A command handler must be set before build(), while the set-up hook is optional.
class LinuxShellBuilder final : public ShellBuilder {
public:
    explicit LinuxShellBuilder(SharedMainView main_view) : main_view_(std::move(main_view)) {}

    void set_setup_hook(SetupHook hook) override { setup_ = std::move(hook); }
    void set_command_handler(CommandHandler handler) override { handler_ = std::move(handler); }

    Result<std::unique_ptr<Application>> build(const ShellConfig& config) override {
        if (!config.documents) return Failure{"no front end to serve"};
        if (!handler_) return Failure{"no command handler registered"};
        // Decided before GTK starts: it reads the choice once, at its first dialog.
        prefer_portal_dialogs();
        carry_messages_without_jit();
        StartupVariables drawing;
        draw_without_gl(drawing);
        // GTK needs an open display before start() can create the first window.
        if (!open_display_as(config.app_id)) return Failure{"cannot open the display"};
        auto app = std::make_unique<LinuxApplication>(config, handler_, main_view_);
        if (auto started = app->start(); !started) return started.failure();
        if (setup_) {
            // The hook runs with the main window already created and registered. If it fails, app
            // is destroyed on return and the caller gets only the failure.
            if (auto set_up = setup_(*app); !set_up) return set_up.failure();
        }
        return std::unique_ptr<Application>(std::move(app));
    }

private:
    SharedMainView main_view_;
    SetupHook setup_;
    CommandHandler handler_;
};

}  // namespace

std::unique_ptr<ShellBuilder> make_shell_builder(SharedMainView main_view) {
    return std::make_unique<LinuxShellBuilder>(std::move(main_view));
}

}  // namespace vantorel::platform::linux_backend
