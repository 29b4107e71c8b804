/*
 * Turns the text of a copied URI list into local file paths. Each line is trimmed and filtered,
 * then its file URI is taken apart and percent-decoded. A line that yields no local path is
 * dropped without failing the rest, so the result may be empty.
 */
#include "platform/clipboard.hpp"

#include <optional>
#include <string>

#include "core/ascii.hpp"
#include "core/path_text.hpp"

namespace vantorel::platform {
namespace {

std::optional<int> hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

std::optional<std::string> percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must be there: "%4" is refused (0 + 2 >= 2), "%41" passes (2 < 3).
        if (i + 2 >= text.size()) return std::nullopt;
        const auto high = hex_digit(text[i + 1]);
        const auto low = hex_digit(text[i + 2]);
        if (!high || !low) return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, the character '/'.
        const char byte = static_cast<char>(*high * 16 + *low);
        // A NUL would cut the path short where the system reads it.
        if (byte == '\0') return std::nullopt;
        out.push_back(byte);
        // Skips the two digits; the loop's own step passes the '%'.
        i += 2;
    }
    return out;
}

// "file:///p" and "file://localhost/p"; a file on another host is not local.
std::optional<std::filesystem::path> local_path(std::string_view uri) {
    constexpr std::string_view kScheme = "file://";
    // Also guards the next substr, which throws when the text is shorter than the scheme.
    if (!ascii::equal_ignoring_case(uri.substr(0, kScheme.size()), kScheme)) return std::nullopt;
    std::string_view rest = uri.substr(kScheme.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !ascii::equal_ignoring_case(host, "localhost")) return std::nullopt;
    const std::string_view encoded = rest.substr(slash);
    // A fragment or a query names a part of a document, never a file.
    if (encoded.find_first_of("#?") != std::string_view::npos) return std::nullopt;
    auto decoded = percent_decoded(encoded);
    if (!decoded) return std::nullopt;
    return paths::from_text(*decoded);
}

}  // namespace

std::vector<std::filesystem::path> local_paths_from_uri_list(std::string_view text) {
    std::vector<std::filesystem::path> out;
    bool first = true;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        // Cleared by whatever line comes first, even a blank or a comment, so "copy" or "cut" is
        // recognised as a leading marker on the very first line only.
        const bool was_first = first;
        first = false;
        if (line.empty() || line.front() == '#') continue;
        if (was_first && (line == "copy" || line == "cut")) continue;
        if (auto path = local_path(line)) out.push_back(std::move(*path));
    }
    return out;
}

}  // namespace vantorel::platform
