#pragma once
// The known folders of a freedesktop system: the XDG base and user
// directories.

#include <memory>

#include "core/environment.hpp"
#include "platform/folders.hpp"

namespace vantorel::platform::linux_backend {

// Resolved afresh on every call from the given environment and the
// user-dirs.dirs file it points to.
std::unique_ptr<KnownFolders> make_xdg_folders(Environment environment);

}  // namespace vantorel::platform::linux_backend
