#pragma once
// The rules every HTTP exchange of the host follows, whoever makes it: TLS
// trusts only the given roots (the compiled-in ones outside tests), each hop
// goes through the proxy its own scheme calls for, and a peer that moves no
// byte for the stall limit is taken for dead. There is no overall time limit
// unless a caller sets one, so a slow link can still finish a large transfer.

#include <curl/curl.h>

#include <chrono>
#include <span>
#include <string_view>

#include "core/environment.hpp"

namespace vantorel::net {

struct ConnectionRules {
    std::span<const unsigned char> roots;  // PEM; with none, no https server is trusted
    Environment environment;               // where the proxy variables are read; unset: none
    std::chrono::seconds stall_limit{300};
};

// The compiled-in roots, the given environment and five minutes.
ConnectionRules standard_rules(Environment environment = process_environment());

// libcurl's global set-up, run once for the whole process however many
// threads ask at the same time; false when it failed.
bool curl_ready();

// The options that stay the same for every hop of an exchange: protocols,
// HTTP/1.1, the trusted roots (for the server and for an https proxy), the
// stall limit, no signals. False when libcurl refused one.
bool apply_rules(CURL* handle, const ConnectionRules& rules);

// The proxy for one hop to a URL of `scheme` ("http" or "https").
bool route_hop(CURL* handle, std::string_view scheme, const Environment& environment);

// The answers after which a client asks again at the Location given.
bool is_followed_redirect(long status);

// Whether a redirect from a URL of `from_scheme` may be followed to one of
// `to_scheme`: never from https down to plain http, where what the request
// carries and what the answer brings could be read and changed on the way.
bool may_follow(std::string_view from_scheme, std::string_view to_scheme);

// How many redirects a chain may have before it is given up.
inline constexpr int kMaxRedirects = 10;

}  // namespace vantorel::net
