#include "platform/linux/window_registry.hpp"

#include <algorithm>

#include "platform/linux/desktop_identity.hpp"
#include "platform/linux/engine.hpp"
#include "platform/linux/frame_mark.hpp"
#include "platform/linux/gobject.hpp"
#include "platform/linux/navigation.hpp"

namespace vantorel::platform::linux_backend {
namespace {

void follow_document_title(WebKitWebView* view, GParamSpec*, gpointer window) {
    const gchar* title = webkit_web_view_get_title(view);
    if (title != nullptr && *title != '\0') gtk_window_set_title(GTK_WINDOW(window), title);
}

// Window geometry belongs to the user: these calls do nothing in a page of a
// secondary window, in every frame, whatever the page does to its own copies.
constexpr char kFixedGeometry[] = R"JS((() => {
  const nothing = () => undefined;
  for (const target of [window, Window.prototype]) {
    for (const name of ["moveTo", "moveBy", "resizeTo", "resizeBy"]) {
      try { Object.defineProperty(target, name, { value: nothing, writable: false, configurable: false }); } catch {}
    }
  }
})();)JS";

void fix_geometry(WebKitUserContentManager* manager) {
    WebKitUserScript* script = webkit_user_script_new(kFixedGeometry, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

void close_on_request(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

// Until the web process draws the page, the window shows what lies behind the
// view: the theme's grey window ground, or black. The page's own canvas is
// white, so the window is white from its first frame.
constexpr GdkRGBA kCanvas{1.0, 1.0, 1.0, 1.0};
constexpr char kCanvasStyle[] = "window { background-color: #ffffff; }";

void paint_canvas(GtkWidget* window, WebKitWebView* view) {
    webkit_web_view_set_background_color(view, &kCanvas);
    GObjectPtr<GtkCssProvider> style(gtk_css_provider_new());
    if (gtk_css_provider_load_from_data(style.get(), kCanvasStyle, -1, nullptr)) {
        gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(style.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
}

}  // namespace

WindowRegistry::~WindowRegistry() {
    // Windows still open at shut-down must not call back into a dead registry.
    for (const auto& entry : windows_) g_signal_handlers_disconnect_by_data(entry.window, this);
}

Result<WebKitWebView*> WindowRegistry::create(const WindowSpec& spec, const std::string& uri,
                                              WebKitUserContentManager* content_manager, Autoplay autoplay,
                                              double zoom_level) {
    if (find(spec.label) != nullptr) return Failure{"a window labelled `" + spec.label + "` already exists"};

    GObjectPtr<WebKitUserContentManager> manager(content_manager != nullptr
                                                     ? WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content_manager))
                                                     : webkit_user_content_manager_new());
    if (content_manager == nullptr) fix_geometry(manager.get());
    GObjectPtr<WebKitWebsitePolicies> policies(webkit_website_policies_new_with_policies(
        "autoplay", autoplay == Autoplay::with_sound ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
        nullptr));
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                              manager.get(), "website-policies", policies.get(),
                                              "is-controlled-by-automation", automation_, nullptr));

    // The interface is flat documents and a few videos: compositing on the
    // GPU buys nothing visible and costs tens of megabytes per view.
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The main window's document is ours; a secondary window's page is not,
    // and may need what ours does without.
    if (content_manager != nullptr) keep_to_own_document(settings);
    webkit_web_view_set_zoom_level(view, zoom_level);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
    gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
    if (spec.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), spec.focus);
    if (icon_ != nullptr) gtk_window_set_icon(GTK_WINDOW(window), icon_);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    paint_canvas(window, view);
    // The first window is the one the launch waits for.
    if (!launched_) {
        launched_ = true;
        complete_launch_with(GTK_WINDOW(window));
        mark_first_frame(window);
    }

    remove_download_items(view);
    if (content_manager != nullptr) {
        g_signal_connect(view, "notify::title", G_CALLBACK(&follow_document_title), window);
    } else {
        // A page in a secondary window is a stranger: it keeps the title it
        // was opened with and never chooses what it may load.
        guard_secondary_navigation(view);
    }
    g_signal_connect(view, "close", G_CALLBACK(&close_on_request), window);
    g_signal_connect(window, "destroy", G_CALLBACK(&WindowRegistry::on_destroyed), this);
    windows_.push_back(Entry{spec.label, window, view});

    // The web process is asked for first: starting it and drawing the page
    // is the long pole, and it starts while the window is mapped. The
    // window's white first frame comes well before the page either way.
    webkit_web_view_load_uri(view, uri.c_str());
    gtk_widget_show_all(window);
    if (spec.focus) gtk_window_present(GTK_WINDOW(window));
    return view;
}

void WindowRegistry::on_destroyed(GtkWidget* window, gpointer data) {
    auto* self = static_cast<WindowRegistry*>(data);
    std::erase_if(self->windows_, [window](const Entry& entry) { return entry.window == window; });
    if (self->windows_.empty() && self->on_last_closed_) self->on_last_closed_();
}

GtkWindow* WindowRegistry::find(std::string_view label) const {
    for (const auto& entry : windows_) {
        if (entry.label == label) return GTK_WINDOW(entry.window);
    }
    return nullptr;
}

WebKitWebView* WindowRegistry::view(std::string_view label) const {
    for (const auto& entry : windows_) {
        if (entry.label == label) return entry.view;
    }
    return nullptr;
}

Result<void> WindowRegistry::close(std::string_view label) {
    GtkWindow* window = find(label);
    if (window == nullptr) return Failure{"window not found: " + std::string(label)};
    gtk_widget_destroy(GTK_WIDGET(window));
    return {};
}

void WindowRegistry::close_all() {
    // Destroying a window edits the list, so work from a copy.
    std::vector<GtkWidget*> open;
    for (const auto& entry : windows_) open.push_back(entry.window);
    for (GtkWidget* window : open) gtk_widget_destroy(window);
}

std::vector<std::string> WindowRegistry::labels() const {
    std::vector<std::string> out;
    for (const auto& entry : windows_) out.push_back(entry.label);
    return out;
}

}  // namespace vantorel::platform::linux_backend
