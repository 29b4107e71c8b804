#pragma once
// Showing files and folders in the desktop's file manager. Paths are handed
// over as URIs, never through a shell, so a path can never become a command.

#include <filesystem>
#include <memory>

#include "core/result.hpp"

namespace vantorel::platform {

class FileManager {
public:
    virtual ~FileManager() = default;

    // Opens the folder itself with the desktop's default handler.
    virtual Result<void> open_folder(const std::filesystem::path& folder) = 0;
    // Opens the containing folder with the item selected, or at least the
    // containing folder when the file manager cannot select.
    virtual Result<void> show_item(const std::filesystem::path& item) = 0;
};

std::unique_ptr<FileManager> make_file_manager();

}  // namespace vantorel::platform
