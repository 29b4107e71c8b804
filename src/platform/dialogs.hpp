#pragma once
// The system's file dialogs, modal to the main window. Each call returns when
// the user closes the dialog, with the chosen path, or nullopt when the user
// cancels or the dialog cannot be shown. Only one dialog is open at a time:
// a request while one is open fails at once with kDialogAlreadyOpen.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace vantorel::platform {

inline constexpr char kDialogAlreadyOpen[] = "a file dialog is already open";

// Patterns are shell globs ("*.png"); a dialog matches them without regard to
// letter case, so "*.png" also offers "PHOTO.PNG".
struct FileFilter {
    std::string name;
    std::vector<std::string> patterns;

    bool operator==(const FileFilter&) const = default;
};

struct OpenFileRequest {
    std::string title;
    std::vector<FileFilter> filters;
};

struct SaveFileRequest {
    std::optional<std::string> title;  // nullopt: the system's own title
    std::optional<std::filesystem::path> start_folder;
    std::string initial_name;
    std::vector<FileFilter> filters;
};

struct FolderRequest {
    std::string title;
    std::optional<std::filesystem::path> start_folder;
};

using DialogAnswer = Result<std::optional<std::filesystem::path>>;

class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    virtual DialogAnswer open_file(const OpenFileRequest& request) = 0;
    // Asks before replacing an existing file.
    virtual DialogAnswer save_file(const SaveFileRequest& request) = 0;
    virtual DialogAnswer choose_folder(const FolderRequest& request) = 0;
};

// A backend's dialogs run a nested event loop while they are open, in which
// further commands arrive; this wrapper answers those that would open a second
// dialog with kDialogAlreadyOpen instead of stacking it.
std::unique_ptr<FileDialogs> one_dialog_at_a_time(std::unique_ptr<FileDialogs> dialogs);

}  // namespace vantorel::platform
