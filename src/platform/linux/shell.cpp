#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "main/command_args.hpp"
#include "platform/linux/automation.hpp"
#include "platform/linux/bridge.hpp"
#include "platform/linux/gobject.hpp"
#include "platform/linux/navigation.hpp"
#include "platform/linux/scheme.hpp"
#include "platform/linux/window_registry.hpp"
#include "platform/shell.hpp"

namespace vantorel::platform {
namespace {

using linux_backend::GObjectPtr;
using Json = nlohmann::json;

struct Facilities {
    bool process = false;
    std::optional<UpdaterSettings> updater;
};

GObjectPtr<GdkPixbuf> load_icon(std::span<const std::uint8_t> png) {
    if (png.empty()) return nullptr;
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    if (!gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) ||
        !gdk_pixbuf_loader_close(loader.get(), nullptr)) {
        return nullptr;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    return GObjectPtr<GdkPixbuf>(pixbuf != nullptr ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr);
}

std::string app_directory(const gchar* base, const std::string& app_id) {
    linux_backend::GCharPtr path(g_build_filename(base, app_id.c_str(), "webview", nullptr));
    return path.get();
}

// The program's own command line, for a restart with the same arguments.
std::vector<std::string> own_command_line() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string current;
    for (char c : raw) {
        if (c == '\0') {
            args.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    return args;
}

class LinuxApplication final : public Application, public AppHandle {
public:
    LinuxApplication(const ShellConfig& config, Facilities facilities, CommandHandler handler)
        : config_(config),
          facilities_(std::move(facilities)),
          handler_(std::move(handler)),
          own_origin_(config.dev_server_url ? linux_backend::origin_of(config.dev_server_url->c_str())
                                            : std::string(linux_backend::kAppOrigin)) {}

    ~LinuxApplication() override {
        registry_.reset();
        if (context_) g_signal_handlers_disconnect_by_data(context_.get(), &automation_);
    }

    Result<void> start() {
        GObjectPtr<WebKitWebsiteDataManager> data_manager(WEBKIT_WEBSITE_DATA_MANAGER(
            g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                         app_directory(g_get_user_data_dir(), config_.app_id).c_str(), "base-cache-directory",
                         app_directory(g_get_user_cache_dir(), config_.app_id).c_str(), nullptr)));
        context_.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));
        // One document for the life of the process: no page cache or large memory caches.
        webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        linux_backend::register_app_scheme(context_.get(), *config_.frontend);

        icon_ = load_icon(config_.icon_png);
        if (icon_) gtk_window_set_default_icon(icon_.get());
        registry_ = std::make_unique<linux_backend::WindowRegistry>(context_.get(), config_.automation, icon_.get(),
                                                                    [] { gtk_main_quit(); });

        router_ = [this](const std::string& command, const Json& args, ReplySink reply) {
            route(command, args, std::move(reply));
        };
        main_content_.reset(webkit_user_content_manager_new());
        linux_backend::install_bridge(main_content_.get(), &router_, own_origin_);

        const std::string uri = config_.dev_server_url ? *config_.dev_server_url
                                                       : std::string(linux_backend::kAppOrigin) + "/" +
                                                             config_.main_window.url;
        if (config_.automation) {
            // The driver asks for its first view once the session starts;
            // the main window is created now so the set-up hook can find it.
            automation_.browser_name = "vantorel";
            automation_.create_view = [this]() -> WebKitWebView* {
                if (!main_view_handed_) {
                    main_view_handed_ = true;
                    return registry_->view(config_.main_window.label);
                }
                WindowSpec spec{"automation-" + std::to_string(++automation_windows_), "about:blank",
                                config_.product_name};
                auto view = registry_->create(spec, "about:blank", nullptr);
                return view ? view.value() : nullptr;
            };
            linux_backend::allow_automation(context_.get(), &automation_);
        }
        auto main_view = registry_->create(config_.main_window, uri, main_content_.get());
        if (!main_view) return main_view.failure();
        linux_backend::guard_navigation(main_view.value(), &own_origin_);
        return {};
    }

    int run() override {
        gtk_main();
        if (restart_requested_) restart_now();
        return exit_code_;
    }

    bool has_window(std::string_view label) const override { return registry_->find(label) != nullptr; }

    Result<void> maximize(std::string_view label) override {
        GtkWindow* window = registry_->find(label);
        if (window == nullptr) return Failure{"window not found: " + std::string(label)};
        gtk_window_maximize(window);
        return {};
    }

private:
    void route(const std::string& command, const Json& args, ReplySink reply) {
        if (auto answer = run_facility(command, args)) {
            reply(std::move(*answer));
            return;
        }
        if (handler_(command, args, reply) == DispatchOutcome::declined) {
            reply(CommandReply::failure("command " + command + " not found"));
        }
    }

    std::optional<CommandReply> run_facility(const std::string& command, const Json& args) {
        const Json* empty = nullptr;
        const auto member = [&](const char* name) -> const Json* {
            if (!args.is_object()) return empty;
            auto found = args.find(name);
            return found == args.end() ? empty : &*found;
        };
        const auto failure_of = [&](const char* argument, const std::string& reason) {
            return CommandReply::failure("invalid args `" + std::string(argument) + "` for command `" + command +
                                         "`: " + reason);
        };
        if (command == "shell:create_window") {
            auto label = args::text(member("label"), "label");
            if (!label) return failure_of("label", label.error());
            auto url = args::text(member("url"), "url");
            if (!url) return failure_of("url", url.error());
            WindowSpec spec{label.value(), url.value(), config_.product_name};
            if (auto title = args::optional_text(member("title"), "title"); title && title.value()) {
                spec.title = *title.value();
            }
            const auto number = [&](const char* name, int fallback) {
                const Json* value = member(name);
                return value != nullptr && value->is_number() ? value->get<int>() : fallback;
            };
            const auto flag = [&](const char* name, bool fallback) {
                const Json* value = member(name);
                return value != nullptr && value->is_boolean() ? value->get<bool>() : fallback;
            };
            spec.width = number("width", 800);
            spec.height = number("height", 600);
            spec.center = flag("center", false);
            spec.resizable = flag("resizable", true);
            spec.focus = flag("focus", true);
            std::string uri = spec.url;
            if (uri.rfind("http://", 0) != 0 && uri.rfind("https://", 0) != 0) {
                if (uri.find(':') != std::string::npos) return CommandReply::failure("unsupported window URL: " + uri);
                uri = std::string(linux_backend::kAppOrigin) + (uri.starts_with('/') ? "" : "/") + uri;
            }
            auto created = registry_->create(spec, uri, nullptr);
            return created ? CommandReply::value("null") : CommandReply::failure(created.error());
        }
        if (command == "shell:close_window") {
            auto label = args::text(member("label"), "label");
            if (!label) return failure_of("label", label.error());
            auto closed = registry_->close(label.value());
            return closed ? CommandReply::value("null") : CommandReply::failure(closed.error());
        }
        if (command == "shell:window_labels") {
            return CommandReply::value(Json(registry_->labels()).dump());
        }
        if (facilities_.process && command == "shell:exit") {
            const Json* code = member("code");
            exit_code_ = code != nullptr && code->is_number_integer() ? code->get<int>() : 0;
            registry_->close_all();
            return CommandReply::value("null");
        }
        if (facilities_.process && command == "shell:restart") {
            restart_requested_ = true;
            registry_->close_all();
            return CommandReply::value("null");
        }
        if (facilities_.updater && (command == "shell:check_update" || command == "shell:download_and_install")) {
            return CommandReply::failure("the updater is not available yet");
        }
        return std::nullopt;
    }

    void restart_now() {
        std::error_code error;
        auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        auto args = own_command_line();
        if (error || args.empty()) return;
        // The file to run, then the whole argument vector with its own argv[0].
        std::string file = executable.string();
        std::vector<gchar*> argv{file.data()};
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // Never through a shell.
        g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_FILE_AND_ARGV_ZERO, nullptr, nullptr, nullptr, nullptr);
    }

    ShellConfig config_;
    Facilities facilities_;
    CommandHandler handler_;
    std::string own_origin_;
    GObjectPtr<WebKitWebContext> context_;
    GObjectPtr<GdkPixbuf> icon_;
    GObjectPtr<WebKitUserContentManager> main_content_;
    linux_backend::BridgeRouter router_;
    linux_backend::AutomationHooks automation_;
    std::unique_ptr<linux_backend::WindowRegistry> registry_;
    bool main_view_handed_ = false;
    int automation_windows_ = 0;
    bool restart_requested_ = false;
    int exit_code_ = 0;
};

class LinuxShellBuilder final : public ShellBuilder {
public:
    Result<void> register_process_facility() override {
        facilities_.process = true;
        return {};
    }
    Result<void> register_updater_facility(const UpdaterSettings& settings) override {
        facilities_.updater = settings;
        return {};
    }
    void set_setup_hook(SetupHook hook) override { setup_ = std::move(hook); }
    void set_command_handler(CommandHandler handler) override { handler_ = std::move(handler); }

    Result<std::unique_ptr<Application>> build(const ShellConfig& config) override {
        if (config.frontend == nullptr) return Failure{"no front end to serve"};
        if (!handler_) return Failure{"no command handler registered"};
        if (!gtk_init_check(nullptr, nullptr)) return Failure{"cannot open the display"};
        auto app = std::make_unique<LinuxApplication>(config, facilities_, handler_);
        if (auto started = app->start(); !started) return started.failure();
        if (setup_) {
            if (auto set_up = setup_(*app); !set_up) return set_up.failure();
        }
        return std::unique_ptr<Application>(std::move(app));
    }

private:
    Facilities facilities_;
    SetupHook setup_;
    CommandHandler handler_;
};

}  // namespace

std::unique_ptr<ShellBuilder> make_shell_builder() { return std::make_unique<LinuxShellBuilder>(); }

}  // namespace vantorel::platform
