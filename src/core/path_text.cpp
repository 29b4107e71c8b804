/*
 * Converts between native paths and UTF-8 text, choosing the branch at compile time by the path's
 * character type, and finds a path's last component.
 */
#include "core/path_text.hpp"

#include <type_traits>

#include "core/utf8.hpp"

namespace vantorel::paths {

std::string to_text(const std::filesystem::path& path) {
    if constexpr (std::is_same_v<std::filesystem::path::value_type, char>) {
        return utf8::lossy(path.native());
    } else {
        const auto text = path.u8string();
        return utf8::lossy(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    }
}

std::filesystem::path from_text(std::string_view text) {
    if constexpr (std::is_same_v<std::filesystem::path::value_type, char>) {
        return std::filesystem::path(std::string(text));
    } else {
        return std::filesystem::path(std::u8string(text.begin(), text.end()));
    }
}

std::string_view after_last_separator(std::string_view text) {
    // `i` is one past the byte tested, so "a/b" returns at i = 2 with "b", and a trailing
    // separator yields an empty view.
    for (std::size_t i = text.size(); i > 0; --i) {
        if (is_separator(text[i - 1])) return text.substr(i);
    }
    return text;
}

}  // namespace vantorel::paths
