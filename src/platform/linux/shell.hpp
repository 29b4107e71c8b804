#pragma once
// The GTK and WebKitGTK application shell.

#include <memory>

#include "platform/linux/main_window.hpp"
#include "platform/shell.hpp"

namespace vantorel::platform::linux_backend {

// The built application records its main window in `main_window`.
std::unique_ptr<ShellBuilder> make_shell_builder(SharedMainWindow main_window);

}  // namespace vantorel::platform::linux_backend
