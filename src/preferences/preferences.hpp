#pragma once
// The one preference that survives a restart: the folder in which the save
// dialog opens, kept as plain JSON in "client-preferences.json" beside the
// session store.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/dialogs.hpp"
#include "platform/file_system.hpp"
#include "platform/folders.hpp"

namespace vantorel::preferences {

inline constexpr char kFileName[] = "client-preferences.json";
inline constexpr char kFolderDialogTitle[] = "选择默认下载目录";

struct ClientPreferences {
    std::optional<std::string> default_download_dir;
};

// Any JSON object; `default_download_dir` a string, null or absent.
Result<ClientPreferences> decode(std::string_view text);

// The written form: two-space indentation, three lines, no final newline.
std::string encode(std::string_view folder);

class PreferencesFile {
public:
    PreferencesFile(const platform::KnownFolders& folders, const platform::FileSystem& files, std::string app_id);

    // No file (or one whose attributes cannot be read) is no preference.
    // Content that is not UTF-8 fails with "stream did not contain valid
    // UTF-8"; content that does not decode fails with the decoder's text.
    Result<ClientPreferences> read() const;
    Result<void> write_folder(std::string_view folder) const;

private:
    const platform::KnownFolders& folders_;
    const platform::FileSystem& files_;
    std::string app_id_;
};

// The download folder as the commands see it.
class DownloadFolder {
public:
    DownloadFolder(const platform::KnownFolders& folders, const platform::FileSystem& files, const PreferencesFile& file,
                   platform::FileDialogs& dialogs);

    // The stored folder as stored, else the Downloads folder, else nullopt.
    Result<std::optional<std::string>> get() const;
    // Lets the user pick a folder and stores it; nullopt when cancelled, in
    // which case the file is left untouched. Fails without a dialog while
    // another dialog is open.
    Result<std::optional<std::string>> choose() const;

    // Where a dialog should start given the preferences: the folder in force
    // when it exists as a folder, else none.
    std::optional<std::filesystem::path> dialog_start(const ClientPreferences& preferences) const;

private:
    std::optional<std::string> in_force(const ClientPreferences& preferences) const;

    const platform::KnownFolders& folders_;
    const platform::FileSystem& files_;
    const PreferencesFile& file_;
    platform::FileDialogs& dialogs_;
};

}  // namespace vantorel::preferences
