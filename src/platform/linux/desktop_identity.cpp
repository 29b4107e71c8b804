#include "platform/linux/desktop_identity.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace vantorel::platform::linux_backend {
namespace {

constexpr char kStartupId[] = "DESKTOP_STARTUP_ID";
constexpr char kActivationToken[] = "XDG_ACTIVATION_TOKEN";

// Wayland lets a window come forward only with a token the compositor issued
// for the user's action; GTK presents the next window with the one it holds.
void hold_activation_token([[maybe_unused]] GdkDisplay* display, [[maybe_unused]] const std::string& token) {
#ifdef GDK_WINDOWING_WAYLAND
    if (!token.empty() && GDK_IS_WAYLAND_DISPLAY(display)) {
        gdk_wayland_display_set_startup_notification_id(display, token.c_str());
    }
#endif
}

}  // namespace

bool open_display_as(const std::string& app_id) {
    // GTK names the windows after the program name as it opens the display,
    // and it reads no activation token of its own.
    g_set_prgname(app_id.c_str());
    const gchar* offered = g_getenv(kActivationToken);
    const std::string token = offered != nullptr ? offered : "";
    if (!gtk_init_check(nullptr, nullptr)) return false;
    // Set after GTK starts: starting derives the class from the program name
    // with its first letter in capitals.
    gdk_set_program_class(app_id.c_str());
    hold_activation_token(gdk_display_get_default(), token);
    // GTK keeps the startup id and clears it; a token meant for this launch
    // must not bring forward a window of a program started from here either.
    g_unsetenv(kActivationToken);
    g_unsetenv(kStartupId);
    return true;
}

void complete_launch_with([[maybe_unused]] GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
    // GTK puts the id on its hidden leader window only; a window manager
    // that looks at the window itself finds it there too.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (!GDK_IS_X11_DISPLAY(display)) return;
    const gchar* id = gdk_x11_display_get_startup_notification_id(display);
    if (id != nullptr && *id != '\0') gtk_window_set_startup_id(window, id);
#endif
}

void present_with_token(GtkWindow* window, const std::string& token) {
    if (window == nullptr) return;
    gtk_window_deiconify(window);
    if (!token.empty()) {
        [[maybe_unused]] GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
#ifdef GDK_WINDOWING_X11
        // An X11 token is a startup id: its time is the click's, which lets
        // the window manager raise the window above what the user had.
        if (GDK_IS_X11_DISPLAY(display)) gtk_window_set_startup_id(window, token.c_str());
#endif
        hold_activation_token(display, token);
    }
    gtk_window_present(window);
}

}  // namespace vantorel::platform::linux_backend
