#pragma once
// The session record that crosses the bridge: its JSON form in replies and
// its decoding from a command's argument.

#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace vantorel::session {

struct AuthState {
    std::string user_id;
    std::string access_token;
    std::string refresh_token;

    bool operator==(const AuthState&) const = default;
};

// Members in the order user_id, access_token, refresh_token.
nlohmann::ordered_json to_json(const AuthState& state);

// A bridge argument decoder: members are checked in the object's key order,
// as they are visited; absent members are reported afterwards in declaration
// order ("missing field `user_id`").
Result<AuthState> auth_state_argument(const nlohmann::json* value, const char* argument);

}  // namespace vantorel::session
