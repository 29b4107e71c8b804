/*
 * Builds the path of a per-user application file, making sure its folder exists.
 */
#include "platform/app_data.hpp"

namespace vantorel::platform {

Result<std::filesystem::path> app_data_file(const KnownFolders& folders, const FileSystem& files,
                                            std::string_view app_id, std::string_view file_name) {
    const auto root = folders.roaming_app_data();
    if (!root) return Failure{kUnknownPath};
    const auto folder = *root / app_id;
    // Only the folder is created; the file itself may still be missing when the path is returned.
    if (auto made = files.create_folders(folder); !made) return made.failure();
    return folder / file_name;
}

}  // namespace vantorel::platform
