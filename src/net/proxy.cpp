/*
 * Picks the proxy for a request from the environment variables, falling back from the scheme's own
 * variable to the general one.
 */
#include "net/proxy.hpp"

namespace vantorel::net {
namespace {

std::string first_set(const Environment& environment, std::string_view upper,
                      std::string_view lower) {
    for (const auto name : {upper, lower}) {
        if (auto value = environment(name); value && !value->empty()) return *value;
    }
    return {};
}

}  // namespace

ProxyChoice proxy_for(std::string_view scheme, const Environment& environment) {
    // An exact comparison: a scheme in other letter case, such as "HTTPS", would read the HTTP
    // variables.
    std::string proxy = scheme == "https" ? first_set(environment, "HTTPS_PROXY", "https_proxy")
                                          : first_set(environment, "HTTP_PROXY", "http_proxy");
    if (proxy.empty()) proxy = first_set(environment, "ALL_PROXY", "all_proxy");
    // Without a proxy the bypass list has no use, so NO_PROXY alone gives an empty choice.
    if (proxy.empty()) return {};
    return {std::move(proxy), first_set(environment, "NO_PROXY", "no_proxy")};
}

}  // namespace vantorel::net
