/*
 * Turns one JSON argument into a typed value, or into a failure that describes the first problem
 * found. The decoders take a pointer so that an absent member (a null pointer) stays distinct from
 * a JSON null. String checks all go through string_member, and wrong types are worded through
 * describe_unexpected, which keeps the texts uniform. The texts for wrong types do not name the
 * argument; the caller has to add that.
 */
#include "main/command_args.hpp"

#include "core/json_text.hpp"

namespace vantorel::args {
namespace {

// The number 5 where text is wanted gives "invalid type: integer `5`, expected a string".
Failure invalid_type(const nlohmann::json& value, const char* expected) {
    return Failure{"invalid type: " + describe_unexpected(value) + ", expected " + expected};
}

Failure missing_field(const char* field) { return Failure{std::string("missing field `") + field + "`"}; }

Result<std::string> string_member(const nlohmann::json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.get<std::string>();
}

}  // namespace

std::string describe_unexpected(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        // Signed and unsigned numbers are separate kinds in the library. Reading each at its own
        // width keeps values above the signed 64-bit maximum from printing as negative.
        case nlohmann::json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case nlohmann::json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case nlohmann::json::value_t::number_float: return "floating point `" + json::float_text(value.get<double>()) + "`";
        case nlohmann::json::value_t::string: return "string " + json::debug_quote(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::array:
        // Binary is described like an array because the bridge uses it as a compact form of a list
        // of integers.
        case nlohmann::json::value_t::binary: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "unit value";
    }
}

Result<std::string> text(const nlohmann::json* value, const char* argument) {
    // Only an absent member is "missing". A JSON null goes on to the type check and fails with
    // "invalid type: null, expected a string".
    if (value == nullptr) return missing_field(argument);
    return string_member(*value);
}

Result<std::optional<std::string>> optional_text(const nlohmann::json* value, const char*) {
    // Absent and null both mean "not given", whereas an empty string is kept as a value.
    if (value == nullptr || value->is_null()) return std::optional<std::string>{};
    auto decoded = string_member(*value);
    if (!decoded) return decoded.failure();
    return std::optional<std::string>(std::move(decoded).value());
}

Result<std::vector<std::string>> text_list(const nlohmann::json* value, const char* argument) {
    if (value == nullptr) return missing_field(argument);
    if (value->is_binary()) {
        // A list of small integers, kept compact by the bridge.
        const auto& bytes = value->get_binary();
        // Reports the first byte as an ordinary array would report its first element: bytes 7 and
        // 9 give "invalid type: integer `7`, expected a string". An empty list has no wrong
        // element, so it decodes to an empty result.
        if (!bytes.empty()) return invalid_type(nlohmann::json(bytes.front()), "a string");
        return std::vector<std::string>{};
    }
    if (!value->is_array()) return invalid_type(*value, "a sequence");
    std::vector<std::string> items;
    items.reserve(value->size());
    for (const auto& item : *value) {
        auto decoded = string_member(item);
        if (!decoded) return decoded.failure();
        items.push_back(std::move(decoded).value());
    }
    return items;
}

Result<std::vector<std::uint8_t>> bytes(const nlohmann::json* value, const char* argument) {
    if (value == nullptr) return missing_field(argument);
    if (value->is_binary()) {
        // The elements are already single bytes, so this form needs no range check.
        const auto& compact = value->get_binary();
        return std::vector<std::uint8_t>(compact.begin(), compact.end());
    }
    if (!value->is_array()) return invalid_type(*value, "a sequence");
    std::vector<std::uint8_t> out;
    out.reserve(value->size());
    for (const auto& item : *value) {
        // This test must come first, since is_number_integer is also true for unsigned numbers.
        // The signed branch would turn 18446744073709551615 into -1 and put that in the failure
        // text.
        if (item.is_number_unsigned()) {
            const auto number = item.get<std::uint64_t>();
            if (number > 255) return Failure{"invalid value: integer `" + std::to_string(number) + "`, expected u8"};
            out.push_back(static_cast<std::uint8_t>(number));
        } else if (item.is_number_integer()) {
            const auto number = item.get<std::int64_t>();
            // Both bounds are needed because a JSON value built in code can hold a positive number
            // as signed. 255 passes; -1 and 256 fail.
            if (number < 0 || number > 255) {
                return Failure{"invalid value: integer `" + std::to_string(number) + "`, expected u8"};
            }
            out.push_back(static_cast<std::uint8_t>(number));
        } else {
            // Floating-point numbers end here too, so 1.0 is refused although its value would fit.
            return invalid_type(item, "u8");
        }
    }
    return out;
}

Result<AuthState> auth_state(const nlohmann::json* value, const char* argument) {
    if (value == nullptr) return missing_field(argument);
    if (!value->is_object()) return invalid_type(*value, "struct AuthState");
    // Members are checked in the object's key order, as they are visited;
    // absent members are reported afterwards in declaration order.
    std::optional<std::string> user_id, access_token, refresh_token;
    // The library's default object sorts its keys, so access_token is checked before refresh_token
    // and user_id. A member of the wrong type is therefore reported ahead of any missing one.
    for (const auto& [key, member] : value->items()) {
        std::optional<std::string>* slot = key == "user_id"        ? &user_id
                                           : key == "access_token" ? &access_token
                                           : key == "refresh_token" ? &refresh_token
                                                                    : nullptr;
        // Unknown members are skipped whatever their type, so extra fields do not make the
        // argument fail.
        if (slot == nullptr) continue;
        auto decoded = string_member(member);
        if (!decoded) return decoded.failure();
        *slot = std::move(decoded).value();
    }
    // An empty object is reported as missing user_id, the first of the three in declaration order.
    if (!user_id) return missing_field("user_id");
    if (!access_token) return missing_field("access_token");
    if (!refresh_token) return missing_field("refresh_token");
    return AuthState{std::move(*user_id), std::move(*access_token), std::move(*refresh_token)};
}

}  // namespace vantorel::args
