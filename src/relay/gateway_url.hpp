#pragma once
// How the relay turns the page's base URL and path into the request URL.

#include <string>
#include <string_view>

namespace vantorel::relay {

// The base without any trailing "/", then "/api/v1/assets".
std::string asset_upload_url(std::string_view gateway_url);

// The base without any trailing "/", one "/", the path without any leading "/".
std::string gateway_path_url(std::string_view gateway_url, std::string_view path);

}  // namespace vantorel::relay
