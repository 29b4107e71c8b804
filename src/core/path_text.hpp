#pragma once
// Paths as the UTF-8 texts that cross the bridge, and the separators of the
// system the program runs on: "/" everywhere, and "\" too where the system
// takes it as one.

#include <filesystem>
#include <string>
#include <string_view>

namespace vantorel::paths {

constexpr bool is_separator(char c) {
    return c == '/' || (std::filesystem::path::preferred_separator == '\\' && c == '\\');
}

// The text of a path; what is not valid UTF-8 becomes U+FFFD.
std::string to_text(const std::filesystem::path& path);

// A path from the page's UTF-8 text.
std::filesystem::path from_text(std::string_view text);

// What follows the last separator of `text` (the whole text when it has none).
std::string_view after_last_separator(std::string_view text);

}  // namespace vantorel::paths
