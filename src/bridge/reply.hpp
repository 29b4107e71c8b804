#pragma once
// A command's answer: one JSON value, or one failure text. Values are
// encoded here so every command writes JSON the same way.

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace vantorel::bridge {

struct CommandReply {
    bool ok = false;
    std::string payload;  // JSON text of the value when ok, the failure text otherwise

    static CommandReply value(std::string json) { return {true, std::move(json)}; }
    static CommandReply failure(std::string text) { return {false, std::move(text)}; }
};

// Called exactly once per call, on the main thread.
using ReplySink = std::function<void(CommandReply)>;

// Text that is not valid UTF-8 (a path from the file system, say) is written
// with U+FFFD in place of the bad bytes instead of failing the reply.
std::string encode_reply(const nlohmann::ordered_json& value);

CommandReply null_reply();
CommandReply json_reply(const nlohmann::ordered_json& value);

// null for a Result<void> that succeeded.
CommandReply unit_reply(const Result<void>& result);

// The text, or null when there is none.
CommandReply optional_text_reply(const Result<std::optional<std::string>>& result);

// Any record with a to_json() found by argument-dependent lookup.
template <class T>
CommandReply record_reply(const Result<T>& result) {
    if (!result) return CommandReply::failure(result.error());
    return json_reply(to_json(result.value()));
}

}  // namespace vantorel::bridge
