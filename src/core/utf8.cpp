/*
 * Walks byte strings one sequence at a time with a single strict decoder that the checking, the
 * repair and the trimming share. Each decoding step reports how many bytes it covers, at least one
 * even for invalid input, so the loops always advance and end.
 */
#include "core/utf8.hpp"

#include <cstdint>
#include <optional>

namespace vantorel::utf8 {
namespace {

struct Decoded {
    char32_t code_point;
    std::size_t length;  // bytes consumed; for an invalid sequence, the bytes to replace
    bool valid;
};

// One step of a strict decoder: no overlong forms, no surrogates, nothing
// above U+10FFFF. An invalid sequence reports the length of its maximal
// valid prefix (at least one byte), which is what gets replaced.
Decoded decode_at(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) return {b0, 1, true};

    // `need` is the number of continuation bytes, and `lo` to `hi` is the range allowed for the
    // next one. Bytes 0x80 to 0xC1 and those above 0xF4 cannot start a sequence.
    std::size_t need = 0;
    char32_t cp = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // Narrowing the second byte rejects overlong forms after 0xE0 and surrogates after 0xED
        // without a check on the finished code point.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {0, 1, false};
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        // E2 82 at the end of the input stops at k = 2, so both bytes become one replacement.
        if (i + k >= s.size()) return {0, k, false};
        const std::uint8_t b = byte(i + k);
        if (b < lo || b > hi) return {0, k, false};
        lo = 0x80;
        hi = 0xBF;
        // E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, k, true};
}

}  // namespace

bool is_valid(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded d = decode_at(bytes, i);
        if (!d.valid) return false;
        i += d.length;
    }
    return true;
}

std::string lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded d = decode_at(bytes, i);
        if (d.valid)
            out.append(bytes.substr(i, d.length));
        else
            out.append("\xEF\xBF\xBD");
        i += d.length;
    }
    return out;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    std::optional<std::size_t> last_end;
    bool seen_content = false;
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode_at(text, i);
        const bool blank = d.valid && is_white_space(d.code_point);
        if (!blank) {
            if (!seen_content) begin = i;
            seen_content = true;
            // Moves with each non-blank character, so inner white space stays and trailing white
            // space is cut.
            last_end = i + d.length;
        }
        i += d.length;
    }
    // An all-blank text yields an empty view at its end.
    if (!seen_content) return text.substr(text.size());
    return text.substr(begin, *last_end - begin);
}

}  // namespace vantorel::utf8
