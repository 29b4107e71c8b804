#pragma once
// The desktop's portal as the host finds it at start-up. GTK 3 hands its
// native file dialogs to the portal only inside a sandbox or when told to;
// outside one, a desktop whose portal serves its own dialog (KDE, for one)
// would otherwise still get GTK's.

#include <gio/gio.h>

#include <chrono>

namespace vantorel::platform::linux_backend {

// Whether the portal answers on `bus`: it is running and offers the file
// chooser. A portal that is not running is not started for this. Each
// question waits at most `timeout`; no answer counts as no portal.
bool desktop_portal_answers(GDBusConnection* bus, std::chrono::milliseconds timeout);

// Once, before GTK opens the display: lets the portal serve the native file
// dialogs when it answers on the session bus. A GTK_USE_PORTAL the user set
// stays as it is. True when the dialogs go through the portal.
bool prefer_portal_dialogs();

}  // namespace vantorel::platform::linux_backend
