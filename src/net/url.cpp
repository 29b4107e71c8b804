/*
 * Parses a URL with libcurl and reduces it to a comparable origin, or to nothing when the host may
 * not connect to it.
 */
#include "net/url.hpp"

#include "core/ascii.hpp"
#include "net/curl_handles.hpp"

namespace vantorel::net {

std::optional<Origin> sendable_origin(const std::string& url) {
    const UrlHandle parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    Origin origin{ascii::lower(url_part(parsed.get(), CURLUPART_SCHEME)),
                  ascii::lower(url_part(parsed.get(), CURLUPART_HOST)),
                  url_part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    if ((origin.scheme != "http" && origin.scheme != "https") || origin.host.empty()) {
        return std::nullopt;
    }
    return origin;
}

}  // namespace vantorel::net
