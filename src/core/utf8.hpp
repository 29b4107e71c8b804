#pragma once
// UTF-8 checks on byte strings. Paths may be arbitrary bytes; everything that
// crosses the bridge is UTF-8 text, so paths are converted with these rules.

#include <string>
#include <string_view>

namespace vantorel::utf8 {

bool is_valid(std::string_view bytes);

// Each maximal invalid subsequence becomes U+FFFD, as the WHATWG decoder does.
std::string lossy(std::string_view bytes);

// Unicode White_Space, the set trimmed from user-supplied texts.
bool is_white_space(char32_t code_point);

// `text` without leading and trailing Unicode white space. `text` must be
// valid UTF-8.
std::string_view trim_white_space(std::string_view text);

}  // namespace vantorel::utf8
