#pragma once
// What a web page cannot do with local files: pick one, read one by path,
// save bytes where the user chooses, and show a path in the file manager.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "platform/dialogs.hpp"
#include "platform/file_manager.hpp"
#include "platform/file_system.hpp"
#include "platform/policy.hpp"
#include "preferences/preferences.hpp"

namespace vantorel::files {

inline constexpr char kInvalidFileName[] = "invalid_file_name";
inline constexpr char kSaveCancelled[] = "save_cancelled";

struct LocalFilePayload {
    std::string file_name;
    std::string original_file_name;
    std::string mime_type;
    std::vector<std::uint8_t> bytes;
};

// Members in the order file_name, original_file_name, mime_type, bytes.
nlohmann::ordered_json to_json(const LocalFilePayload& payload);

// Each entry without surrounding Unicode white space and leading dots;
// entries left empty are dropped, order and duplicates kept.
std::vector<std::string> normalise_extensions(const std::vector<std::string>& accept);

// The open dialog's single filter: "Allowed" over the extensions, or
// "All Files" when there are none.
platform::FileFilter open_filter(const std::vector<std::string>& extensions);

// The last component of a path as a file name, or nullopt when there is
// none (empty, a root, ending in "..") or it is not valid UTF-8. Components
// are split at every separator of the system.
std::optional<std::string> last_component(std::string_view path);

class LocalFiles {
public:
    // Files chosen in the dialogs join `granted`; only granted files can be read.
    LocalFiles(const platform::FileSystem& files, platform::FileDialogs& dialogs, platform::FileManager& file_manager,
               const preferences::PreferencesFile& preferences, const preferences::DownloadFolder& download_folder,
               platform::GrantedPaths& granted);

    // nullopt when the user cancels; fails only while another dialog is open.
    Result<std::optional<std::string>> pick_file(const std::string& title, const std::vector<std::string>& accept);
    // A path never handed over fails as a missing file does; a pipe or a
    // device fails at once, without being opened.
    Result<LocalFilePayload> read_local_file(const std::string& path,
                                             const std::optional<std::string>& file_name_override) const;
    // Replacing an existing file is atomic: a failed save leaves it intact.
    Result<std::string> save_download_file(const std::string& file_name, const std::vector<std::uint8_t>& bytes);
    // `done` gets the answer once the file manager has the request.
    void open_path(const std::string& path, platform::FileManager::Done done);

private:
    const platform::FileSystem& files_;
    platform::FileDialogs& dialogs_;
    platform::FileManager& file_manager_;
    const preferences::PreferencesFile& preferences_;
    const preferences::DownloadFolder& download_folder_;
    platform::GrantedPaths& granted_;
};

}  // namespace vantorel::files
