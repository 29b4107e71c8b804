#pragma once
// Notifications through org.freedesktop.Notifications on the session bus.
// Every call is asynchronous; without a bus or a service nothing is shown and
// nothing fails. The "default" action of a notification brings the main
// window to the front and reports the activation to the page.

#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "bridge/events.hpp"
#include "platform/notifications.hpp"

namespace vantorel::platform::linux_backend {

struct NotificationSource {
    std::string app_name;       // shown by the service as the sender
    std::string desktop_entry;  // the application id, for the service's icon and grouping
};

// On the main thread. `main_window` answers the window to bring forward, or
// nullptr when there is none; `events` must outlive the notifications.
std::unique_ptr<Notifications> make_desktop_notifications(NotificationSource source,
                                                          std::function<GtkWindow*()> main_window,
                                                          bridge::EventSink& events);

}  // namespace vantorel::platform::linux_backend
