#pragma once
// One relayed POST or GET: sends the request, follows redirects, and brings back the
// final answer's raw bytes. Every call builds its own libcurl handle, so
// calls on different threads share nothing.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/environment.hpp"
#include "core/result.hpp"
#include "net/connection.hpp"
#include "platform/file_system.hpp"
#include "platform/policy.hpp"
#include "relay/transfer_control.hpp"

namespace vantorel::relay {

struct Header {
    std::string name;
    std::string value;
};

struct Outgoing {
    std::string url;
    std::vector<Header> headers;  // besides these only Accept, Host and Content-Length go out
    platform::ReadableFile& body;
};

struct Incoming {
    int status = 0;
    std::string body;                          // bytes as received
    std::optional<std::string> content_type;  // the first Content-Type value
};

inline constexpr char kCancelled[] = "upload_cancelled";

// Failure texts: "builder error" when the URL or a header cannot be sent at
// all; "upload_cancelled" once the control's signal is set; otherwise
// "error sending request", "error following redirect", "error decoding
// response body" or "request or response body error", followed by
// " for url (<url>)". A redirect from https to plain http is not followed,
// nor one that would carry the body to an origin `hosts` does not let through.
Result<Incoming> post(const Outgoing& request, const net::ConnectionRules& rules, const platform::RelayHosts& hosts,
                      const TransferControl& control = {});

// The same exchange as a GET without a body, with the same failure texts.
Result<Incoming> get(const std::string& url, const std::vector<Header>& headers, const net::ConnectionRules& rules,
                     const platform::RelayHosts& hosts);

}  // namespace vantorel::relay
