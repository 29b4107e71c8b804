#pragma once
// How the bytes of the gateway's answer become the texts handed to the page.

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::relay {

// The bytes as UTF-8, each maximal ill-formed subsequence replaced by one
// U+FFFD, the way browsers decode, so the page sees the same text it would
// have got from fetch.
std::string decode_utf8_lossy(std::string_view bytes);

// The Content-Type value when it is only visible ASCII and tabs; otherwise,
// or when the header was absent, "".
std::string visible_content_type(const std::optional<std::string>& value);

}  // namespace vantorel::relay
