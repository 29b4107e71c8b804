#pragma once
// File extension to media type: the common web-server list, compared without
// regard to the letter case of ASCII letters. The one table behind the
// uploads' Content-Type and the embedded front end's content types.

#include <string>
#include <string_view>

namespace vantorel {

// `path` is the UTF-8 text of a path or a URL path; only its last component
// counts. "application/octet-stream" when that has no extension (a leading
// dot marks a hidden file, not an extension), the extension is not valid
// UTF-8, or the table has no entry.
std::string media_type_for_path(std::string_view path);

}  // namespace vantorel
