#pragma once
// The system's modal file dialogs. Each call blocks the caller until the user
// closes the dialog and answers the chosen path, or nullopt when the user
// cancels or the dialog cannot be shown.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::platform {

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

class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    virtual std::optional<std::filesystem::path> open_file(const OpenFileRequest& request) = 0;
    // Asks before replacing an existing file.
    virtual std::optional<std::filesystem::path> save_file(const SaveFileRequest& request) = 0;
    virtual std::optional<std::filesystem::path> choose_folder(const FolderRequest& request) = 0;
};

// The desktop's native choosers (through a portal where one runs). Must be
// called on the GTK main thread. In a test-hooks build with
// VANTOREL_TEST_DIALOGS set, answers come from that script instead.
std::unique_ptr<FileDialogs> make_file_dialogs();

}  // namespace vantorel::platform
