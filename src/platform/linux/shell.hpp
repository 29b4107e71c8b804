#pragma once
// The GTK and WebKitGTK application shell.

#include <memory>

#include "platform/linux/main_view.hpp"
#include "platform/shell.hpp"

namespace vantorel::platform::linux_backend {

// The built application records its main window and view in `main_view`.
std::unique_ptr<ShellBuilder> make_shell_builder(SharedMainView main_view);

}  // namespace vantorel::platform::linux_backend
