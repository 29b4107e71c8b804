#pragma once
// The wire format between the injected page script and the host: one JSON
// message {"command": <text>, "args": <value>} per call, and one reply text
// {"ok": <value>} or {"err": <text>} per answer.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/reply.hpp"
#include "core/result.hpp"

namespace vantorel::bridge {

struct BridgeCall {
    std::string command;
    nlohmann::json args;
};

// Arrays made only of integers 0 to 255 are kept as binary values: a saved
// result of a hundred megabytes arrives as such an array, and a node per
// element would cost gigabytes.
Result<BridgeCall> parse_bridge_message(std::string_view text);

std::string bridge_envelope(const CommandReply& reply);

}  // namespace vantorel::bridge
