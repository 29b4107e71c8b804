#pragma once
// The desktop's file manager: folders open with the default handler, items
// are shown through org.freedesktop.FileManager1 on the session bus when a
// program answers for it, else their folder opens.

#include <memory>

#include "platform/file_manager.hpp"

namespace vantorel::platform::linux_backend {

// Must be used on the main thread; every bus call is asynchronous.
std::unique_ptr<FileManager> make_file_manager();

}  // namespace vantorel::platform::linux_backend
