#pragma once
// JSON encoding of command results, members in the order the front end reads them.

#include <string>

#include <nlohmann/json.hpp>

#include "main/command_records.hpp"

namespace vantorel {

nlohmann::ordered_json to_json(const AuthState& state);
nlohmann::ordered_json to_json(const LocalFilePayload& payload);
nlohmann::ordered_json to_json(const RelayResponse& response);
nlohmann::ordered_json to_json(const RelayUploadResponse& response);

// Text that is not valid UTF-8 (a path from the file system, say) is written
// with U+FFFD in place of the bad bytes instead of failing the reply.
std::string encode_reply(const nlohmann::ordered_json& value);

}  // namespace vantorel
