#pragma once
// Who the program is to the desktop. The menu entry, the task bar and the
// launcher's busy cursor find the program's windows by its application id,
// and a launch or an activation elsewhere hands the program a token that its
// window must carry so the desktop lets it come forward.

#include <gtk/gtk.h>

#include <string>

namespace vantorel::platform::linux_backend {

// Opens the display under the name `app_id`: both parts of WM_CLASS on X11
// and the application id on Wayland, the same name as the desktop entry.
// The launch's startup id or activation token stays with the display for the
// first window and leaves the environment, so no child process inherits it.
// False when there is no display.
bool open_display_as(const std::string& app_id);

// For the first window, before it is shown: it carries the launch's startup
// id and ends the launch when it maps. Nothing when the launch brought none.
void complete_launch_with(GtkWindow* window);

// Brings `window` forward for the user's action elsewhere (a notification
// clicked) with the token the desktop handed over for that action, if any.
void present_with_token(GtkWindow* window, const std::string& token);

}  // namespace vantorel::platform::linux_backend
