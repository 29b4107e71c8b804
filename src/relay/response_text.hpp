#pragma once
// How the bytes of the gateway's answer become the texts handed to the page.

#include <optional>
#include <string>

namespace vantorel::relay {

// The Content-Type value when it is only visible ASCII and tabs; otherwise,
// or when the header was absent, "".
std::string visible_content_type(const std::optional<std::string>& value);

}  // namespace vantorel::relay
