/*
 * Converts the session record to and from JSON. Decoding first gathers the members into optional
 * slots and builds the record only when all three are filled, so a failure never hands back a
 * partial one.
 */
#include "session/auth_state.hpp"

#include <optional>

#include "bridge/arguments.hpp"

namespace vantorel::session {

nlohmann::ordered_json to_json(const AuthState& state) {
    nlohmann::ordered_json out;
    out["user_id"] = state.user_id;
    out["access_token"] = state.access_token;
    out["refresh_token"] = state.refresh_token;
    return out;
}

Result<AuthState> auth_state_argument(const nlohmann::json* value, const char* argument) {
    namespace args = bridge::args;
    if (value == nullptr) return args::missing_field(argument);
    if (!value->is_object()) return args::invalid_type(*value, "struct AuthState");
    std::optional<std::string> user_id, access_token, refresh_token;
    // A member that fails to decode is reported before an absent one: with a bad access_token and
    // no user_id, the failure is the one for access_token.
    for (const auto& [key, member] : value->items()) {
        std::optional<std::string>* slot = key == "user_id"        ? &user_id
                                           : key == "access_token" ? &access_token
                                           : key == "refresh_token" ? &refresh_token
                                                                    : nullptr;
        // Unknown keys are skipped before decoding, so their values may have any type.
        if (slot == nullptr) continue;
        auto decoded = args::string_member(member);
        if (!decoded) return decoded.failure();
        *slot = std::move(decoded).value();
    }
    if (!user_id) return args::missing_field("user_id");
    if (!access_token) return args::missing_field("access_token");
    if (!refresh_token) return args::missing_field("refresh_token");
    return AuthState{std::move(*user_id), std::move(*access_token), std::move(*refresh_token)};
}

}  // namespace vantorel::session
