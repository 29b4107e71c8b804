#pragma once
// HTTP GET for the updater: the same trust and proxy rules as the relay,
// redirects followed hop by hop, and the answer's body streamed to the
// caller as it arrives.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vantorel::update {

struct ProxyRoute {
    std::string proxy;     // empty: connect directly
    std::string no_proxy;  // hosts that bypass it, in the NO_PROXY syntax
};

struct Network {
    // PEM bundle of the only roots TLS trusts; with none, no https server is trusted.
    std::span<const unsigned char> root_certificates;
    // The proxy for a URL scheme ("http" or "https"); unset: always direct.
    std::function<ProxyRoute(std::string_view scheme)> proxy_for;
    // A peer that sends no byte for this long is taken for dead.
    std::chrono::seconds stall_limit{300};
};

struct GetHandlers {
    // The final answer's head; false stops the transfer.
    std::function<bool(int status, std::optional<std::uint64_t> content_length)> head;
    // A piece of the final answer's body; false stops the transfer.
    std::function<bool(std::span<const char> chunk)> data;
};

struct GetOutcome {
    enum class Kind { complete, stopped, failed };
    Kind kind = Kind::failed;
    int status = 0;          // of the final answer, when one came
    std::string reason;      // why it failed, in libcurl's words
};

// `timeout`, when given, bounds the whole exchange, redirects included.
GetOutcome http_get(const std::string& url, const GetHandlers& handlers, const Network& network,
                    std::optional<std::chrono::milliseconds> timeout);

}  // namespace vantorel::update
