/*
 * Joins a base URL and a path with one slash between them, by trimming views and then copying.
 * Nothing is validated or escaped.
 */
#include "relay/gateway_url.hpp"

namespace vantorel::relay {
namespace {

std::string_view without_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

std::string_view without_leading_slashes(std::string_view text) {
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    return text;
}

}  // namespace

std::string asset_upload_url(std::string_view gateway_url) {
    return std::string(without_trailing_slashes(gateway_url)) + "/api/v1/assets";
}

// "base//" and "/a/" give "base/a/": slashes at the path's end stay. An empty path gives "base/".
std::string gateway_path_url(std::string_view gateway_url, std::string_view path) {
    std::string url(without_trailing_slashes(gateway_url));
    url += '/';
    url += without_leading_slashes(path);
    return url;
}

}  // namespace vantorel::relay
