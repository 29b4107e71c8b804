/*
 * Builds the JSON form of each command record and writes it as text. The ordered JSON type keeps
 * insertion order, so the order of the assignments is the order in the reply.
 */
#include "main/command_json.hpp"

namespace vantorel {

nlohmann::ordered_json to_json(const AuthState& state) {
    nlohmann::ordered_json out;
    out["user_id"] = state.user_id;
    out["access_token"] = state.access_token;
    out["refresh_token"] = state.refresh_token;
    return out;
}

nlohmann::ordered_json to_json(const LocalFilePayload& payload) {
    nlohmann::ordered_json out;
    out["file_name"] = payload.file_name;
    out["original_file_name"] = payload.original_file_name;
    out["mime_type"] = payload.mime_type;
    // A byte vector becomes an array of numbers: bytes 1 and 2 are written as [1,2].
    out["bytes"] = payload.bytes;
    return out;
}

nlohmann::ordered_json to_json(const RelayResponse& response) {
    nlohmann::ordered_json out;
    out["status"] = response.status;
    out["body"] = response.body;
    out["contentType"] = response.content_type;
    return out;
}

nlohmann::ordered_json to_json(const RelayUploadResponse& response) {
    // Reuses the plain relay encoding, so both replies start with the same three members.
    auto out = to_json(RelayResponse{response.status, response.body, response.content_type});
    out["sizeBytes"] = response.size_bytes;
    return out;
}

std::string encode_reply(const nlohmann::ordered_json& value) {
    // An indent of -1 puts everything on one line, and `false` leaves non-ASCII characters
    // unescaped.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vantorel
