#include "relay/response_text.hpp"

#include <algorithm>
#include <cstdint>

namespace vantorel::relay {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the sequence a lead byte announces, 0 for bytes that never lead.
std::size_t sequence_length(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The second byte's range depends on the lead: it is what rules out overlong
// forms, surrogates and code points above U+10FFFF.
bool valid_second(std::uint8_t lead, std::uint8_t second) {
    switch (lead) {
        case 0xE0: return second >= 0xA0 && second <= 0xBF;
        case 0xED: return second >= 0x80 && second <= 0x9F;
        case 0xF0: return second >= 0x90 && second <= 0xBF;
        case 0xF4: return second >= 0x80 && second <= 0x8F;
        default: return second >= 0x80 && second <= 0xBF;
    }
}

bool is_continuation(std::uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<std::uint8_t>(bytes[at]);
        const std::size_t length = sequence_length(lead);
        if (length == 0) {
            text += replacement;
            ++at;
            continue;
        }
        // Count the bytes that still continue a well-formed sequence; an
        // incomplete one is replaced as a whole and decoding resumes at the
        // byte that broke it.
        std::size_t good = 1;
        while (good < length && at + good < bytes.size()) {
            const auto next = static_cast<std::uint8_t>(bytes[at + good]);
            if (good == 1 ? !valid_second(lead, next) : !is_continuation(next)) break;
            ++good;
        }
        if (good == length) {
            text.append(bytes.substr(at, length));
        } else {
            text += replacement;
        }
        at += good;
    }
    return text;
}

std::string visible_content_type(const std::optional<std::string>& value) {
    if (!value) return {};
    const bool visible = std::all_of(value->begin(), value->end(), [](char c) {
        const auto byte = static_cast<std::uint8_t>(c);
        return byte == '\t' || (byte >= 32 && byte <= 126);
    });
    return visible ? *value : std::string();
}

}  // namespace vantorel::relay
