#pragma once
// The desktop's native file choosers (through a portal where one runs),
// modal to the main window. In a test-hooks build with VANTOREL_TEST_DIALOGS
// set, answers come from that script instead.

#include <memory>

#include "platform/dialogs.hpp"
#include "platform/linux/main_view.hpp"

namespace vantorel::platform::linux_backend {

// Must be used on the main thread.
std::unique_ptr<FileDialogs> make_file_dialogs(SharedMainView main_view);

}  // namespace vantorel::platform::linux_backend
