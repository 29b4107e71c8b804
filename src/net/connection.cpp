#include "net/connection.hpp"

#include "net/proxy.hpp"
#include "net/root_certificates.hpp"

namespace vantorel::net {

ConnectionRules standard_rules(Environment environment) {
    return ConnectionRules{root_certificates(), std::move(environment), std::chrono::seconds(300)};
}

bool curl_ready() {
    // A function-local static runs the set-up exactly once even when the
    // first exchanges start on several threads together; it is never undone
    // because an exchange may start at any time until the process exits.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

bool apply_rules(CURL* handle, const ConnectionRules& rules) {
    // CURL_BLOB_COPY: libcurl keeps its own copy, so the span need not
    // outlive the handle.
    curl_blob roots{const_cast<unsigned char*>(rules.roots.data()), rules.roots.size(), CURL_BLOB_COPY};
    bool ok = true;
    const auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(handle, option, value) == CURLE_OK;
    };
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Only the given roots: no bundle file or certificate folder of this
    // machine is consulted, for the server nor for an https proxy.
    set(CURLOPT_CAINFO_BLOB, &roots);
    set(CURLOPT_CAPATH, static_cast<char*>(nullptr));
    set(CURLOPT_PROXY_CAINFO_BLOB, &roots);
    set(CURLOPT_PROXY_CAPATH, static_cast<char*>(nullptr));
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(rules.stall_limit.count()));
    return ok;
}

bool route_hop(CURL* handle, std::string_view scheme, const Environment& environment) {
    // An environment that was never set has no proxy variables.
    const ProxyChoice proxy = environment ? proxy_for(scheme, environment) : ProxyChoice{};
    // Both set even when empty: an unset option would let libcurl fall back
    // to its own reading of the environment, which differs from ours.
    return curl_easy_setopt(handle, CURLOPT_PROXY, proxy.proxy.c_str()) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_NOPROXY, proxy.no_proxy.c_str()) == CURLE_OK;
}

bool may_follow(std::string_view from_scheme, std::string_view to_scheme) {
    return !(from_scheme == "https" && to_scheme == "http");
}

bool is_followed_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace vantorel::net
