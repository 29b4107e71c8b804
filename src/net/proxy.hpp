#pragma once
// Which proxy a request goes through. The only inputs are the variables
// HTTP_PROXY, HTTPS_PROXY, ALL_PROXY and NO_PROXY, each in upper or lower
// case; nothing else on the machine decides it.

#include <string>
#include <string_view>

#include "core/environment.hpp"

namespace vantorel::net {

struct ProxyChoice {
    std::string proxy;     // empty: connect directly
    std::string no_proxy;  // hosts that bypass the proxy, in the variable's own syntax

    bool operator==(const ProxyChoice&) const = default;
};

// For a request whose URL has `scheme` ("http" or "https"): the scheme's own
// variable, else ALL_PROXY. The upper-case spelling wins when both are set,
// and an empty value counts as unset.
ProxyChoice proxy_for(std::string_view scheme, const Environment& environment);

}  // namespace vantorel::net
