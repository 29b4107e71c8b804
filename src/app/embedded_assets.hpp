#pragma once
// The built front end compiled into the executable: path keys with their
// Brotli-compressed bytes, plus the script hashes for a script-source policy.
// The definitions are generated into the build tree from the front end's
// build output.

#include <cstdint>
#include <span>
#include <string_view>

namespace vantorel::assets {

struct EmbeddedFile {
    std::string_view path;  // absolute key, "/index.html"
    std::span<const std::uint8_t> brotli;
};

std::span<const EmbeddedFile> embedded_files();

// "'sha256-<standard Base64>'" of each script's uncompressed bytes, in path-key order.
std::span<const std::string_view> script_hashes();

// The application icon (PNG).
std::span<const std::uint8_t> application_icon_png();

}  // namespace vantorel::assets
