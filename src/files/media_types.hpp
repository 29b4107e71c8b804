#pragma once
// Extension to media type, the common web-server list, compared without
// regard to letter case.

#include <filesystem>
#include <string>

namespace vantorel::files {

// "application/octet-stream" when the path has no extension, the extension
// is not valid UTF-8, or the table has no entry.
std::string media_type_for_path(const std::filesystem::path& path);

}  // namespace vantorel::files
