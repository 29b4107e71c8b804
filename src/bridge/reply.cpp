/*
 * Turns values and Results into CommandReply objects: a success passes through encode_reply or
 * becomes the literal null, while a failed Result hands over its error text as plain text, not as
 * JSON.
 */
#include "bridge/reply.hpp"

namespace vantorel::bridge {

std::string encode_reply(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

CommandReply null_reply() { return CommandReply::value("null"); }

CommandReply json_reply(const nlohmann::ordered_json& value) { return CommandReply::value(encode_reply(value)); }

CommandReply unit_reply(const Result<void>& result) {
    return result ? null_reply() : CommandReply::failure(result.error());
}

CommandReply optional_text_reply(const Result<std::optional<std::string>>& result) {
    // The failure test comes first because value() may be read only after success.
    if (!result) return CommandReply::failure(result.error());
    if (!result.value()) return null_reply();
    return json_reply(nlohmann::ordered_json(*result.value()));
}

}  // namespace vantorel::bridge
