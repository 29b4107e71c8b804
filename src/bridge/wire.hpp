#pragma once
// The wire format between the injected page script and the host: one message
// per call, the launch's key, ":", then the JSON {"command": <text>, "args":
// <value>}; and one reply text {"ok": <value>} or {"err": <text>} per answer.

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

struct KeyedMessage {
    std::string_view key;
    std::string_view json;
};

// Splits at the first ":"; a message without one has an empty key.
KeyedMessage split_keyed_message(std::string_view text);

// Arrays made only of integers 0 to 255 are kept as binary values: a saved
// result of a hundred megabytes arrives as such an array, and a node per
// element would cost gigabytes.
Result<BridgeCall> parse_bridge_message(std::string_view text);

std::string bridge_envelope(const CommandReply& reply);

}  // namespace vantorel::bridge
