#include "platform/linux/desktop_identity.hpp"

#include <array>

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
    // GTK names the windows as it opens the display: after the program name,
    // and after the class given on its command line, which would otherwise be
    // the program name with its first letter in capitals. It reads no
    // activation token of its own.
    g_set_prgname(app_id.c_str());
    std::string name = app_id;
    std::string option = "--class";
    std::string program_class = app_id;
    std::array<char*, 4> arguments{name.data(), option.data(), program_class.data(), nullptr};
    int count = 3;
    char** vector = arguments.data();
    const gchar* offered = g_getenv(kActivationToken);
    const std::string token = offered != nullptr ? offered : "";
    if (!gtk_init_check(&count, &vector)) return false;
    hold_activation_token(gdk_display_get_default(), token);
    // GTK keeps the startup id and clears it; a token meant for this launch
    // must not bring forward a window of a program started from here either.
    g_unsetenv(kActivationToken);
    g_unsetenv(kStartupId);
    return true;
}

void complete_launch_with([[maybe_unused]] GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
    // GTK ends the launch when the window maps, but puts the id only on its
    // hidden leader window; a window manager that looks at the window itself
    // finds it there too. Read now: ending the launch forgets it. Set once
    // the server reports the window mapped: GTK clears what is set earlier.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (!GDK_IS_X11_DISPLAY(display)) return;
    const gchar* id = gdk_x11_display_get_startup_notification_id(display);
    if (id == nullptr || *id == '\0') return;
    g_signal_connect_data(
        window, "map-event",
        G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer launch) -> gboolean {
            gdk_window_set_startup_id(gtk_widget_get_window(widget), static_cast<const gchar*>(launch));
            // Once: a later map (after the window was minimized) is no launch.
            g_signal_handlers_disconnect_by_data(widget, launch);
            return FALSE;
        }),
        g_strdup(id), [](gpointer launch, GClosure*) { g_free(launch); }, G_CONNECT_AFTER);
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
