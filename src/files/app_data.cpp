/*
 * Finds where a named file belongs under the application's data folder, creating that folder if
 * needed but not the file; either step's failure is returned.
 */
#include "files/app_data.hpp"

#include "files/file_io.hpp"

namespace vantorel::files {

Result<std::filesystem::path> app_data_file(const platform::KnownFolders& folders, std::string_view app_id,
                                            std::string_view file_name) {
    const auto root = folders.roaming_app_data();
    if (!root) return Failure{kUnknownPath};
    const auto folder = *root / app_id;
    if (auto made = create_folders(folder); !made) return made.failure();
    return folder / file_name;
}

}  // namespace vantorel::files
