#pragma once
// How the relay turns the page's base URL and path into the request URL, and
// which URLs it is willing to send to.

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::relay {

// The base without any trailing "/", then "/api/v1/assets".
std::string asset_upload_url(std::string_view gateway_url);

// The base without any trailing "/", one "/", the path without any leading "/".
std::string gateway_path_url(std::string_view gateway_url, std::string_view path);

struct Origin {
    std::string scheme;  // "http" or "https"
    std::string host;    // lower case
    std::string port;    // explicit or the scheme's default

    bool operator==(const Origin&) const = default;
};

// The origin of an absolute http or https URL that names a host; nullopt for
// anything else, which the relay refuses to send to.
std::optional<Origin> sendable_origin(const std::string& url);

}  // namespace vantorel::relay
