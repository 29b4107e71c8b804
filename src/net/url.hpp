#pragma once
// Which URLs the host connects to at all: absolute http or https URLs that
// name a host.

#include <optional>
#include <string>

namespace vantorel::net {

struct Origin {
    std::string scheme;  // "http" or "https"
    std::string host;    // lower case
    std::string port;    // explicit or the scheme's default

    bool operator==(const Origin&) const = default;
};

// The origin of an absolute http or https URL that names a host; nullopt for
// anything else, which is never sent to.
std::optional<Origin> sendable_origin(const std::string& url);

}  // namespace vantorel::net
