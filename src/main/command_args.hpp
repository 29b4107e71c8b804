#pragma once
// Decoding of named command arguments from the bridge's JSON object. Failure
// texts are the decoder's description of the first problem, worded the way the
// front end expects ("missing field `user_id`",
// "invalid value: integer `256`, expected u8").

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "main/command_records.hpp"

namespace vantorel::args {

// `value` is null when the member is absent from the argument object.
Result<std::string> text(const nlohmann::json* value, const char* argument);
Result<std::optional<std::string>> optional_text(const nlohmann::json* value, const char* argument);
Result<std::vector<std::string>> text_list(const nlohmann::json* value, const char* argument);
Result<std::vector<std::uint8_t>> bytes(const nlohmann::json* value, const char* argument);
Result<AuthState> auth_state(const nlohmann::json* value, const char* argument);

// The decoder's wording of an unexpected JSON value: "integer `5`", "string \"a\"", "sequence".
std::string describe_unexpected(const nlohmann::json& value);

}  // namespace vantorel::args
