#pragma once
// The per-user folder that holds the session store and the preferences: the
// roaming application-data folder joined with the application identifier.

#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "platform/file_system.hpp"
#include "platform/folders.hpp"

namespace vantorel::platform {

inline constexpr char kUnknownPath[] = "unknown path";

// The path of `file_name` in the application's folder, creating the folder
// and its parents first. "unknown path" when the system names no folder.
Result<std::filesystem::path> app_data_file(const KnownFolders& folders, const FileSystem& files,
                                            std::string_view app_id, std::string_view file_name);

}  // namespace vantorel::platform
