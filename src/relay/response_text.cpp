/*
 * Passes a Content-Type value on whole or not at all: a single byte out of range, such as 0xE9,
 * empties the entire result.
 */
#include "relay/response_text.hpp"

#include <algorithm>
#include <cstdint>

namespace vantorel::relay {

std::string visible_content_type(const std::optional<std::string>& value) {
    if (!value) return {};
    const bool visible = std::all_of(value->begin(), value->end(), [](char c) {
        const auto byte = static_cast<std::uint8_t>(c);
        return byte == '\t' || (byte >= 32 && byte <= 126);
    });
    return visible ? *value : std::string();
}

}  // namespace vantorel::relay
