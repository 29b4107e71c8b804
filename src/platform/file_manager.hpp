#pragma once
// Showing files and folders in the desktop's file manager. Paths are handed
// over as URIs or arguments, never through a shell, so a path can never
// become a command. Nothing here blocks the main thread: the answer comes
// through a callback on the main thread once the request is handed over.

#include <filesystem>
#include <functional>
#include <memory>

#include "core/result.hpp"

namespace vantorel::platform {

class FileManager {
public:
    using Done = std::function<void(Result<void>)>;

    virtual ~FileManager() = default;

    // Opens the folder itself with the desktop's default handler.
    virtual Result<void> open_folder(const std::filesystem::path& folder) = 0;
    // Opens the containing folder with the item selected, or at least the
    // containing folder when the file manager cannot select. `done` is
    // called exactly once; it may be called before show_item returns.
    virtual void show_item(const std::filesystem::path& item, Done done) = 0;
};

}  // namespace vantorel::platform
