/*
 * Turns the members of a call's JSON argument object into C++ values, stopping at the first
 * problem. Arguments::take looks a member up, hands the pointer to one of the decoders in args,
 * and puts the prefix with the argument and command names before a failure. The decoders keep no
 * state and share one convention: a null pointer means the member is absent, which is distinct
 * from a member holding JSON null. Arguments only refers to the command name and the JSON value,
 * so both must outlive it.
 */
#include "bridge/arguments.hpp"

#include "core/json_text.hpp"

namespace vantorel::bridge {
namespace args {

Failure invalid_type(const nlohmann::json& value, std::string_view expected) {
    return Failure{"invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected)};
}

Failure missing_field(std::string_view field) { return Failure{"missing field `" + std::string(field) + "`"}; }

Result<std::string> string_member(const nlohmann::json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.get<std::string>();
}

// Scalars are shown with their value and containers only by kind, so a failure text does not grow
// with the size of an array or map.
std::string describe_unexpected(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case nlohmann::json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case nlohmann::json::value_t::number_float: return "floating point `" + json::float_text(value.get<double>()) + "`";
        case nlohmann::json::value_t::string: return "string " + json::debug_quote(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::array:
        // Binary is the compact form of a list of small integers, so it is described as the list
        // it stands for.
        case nlohmann::json::value_t::binary: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "unit value";
    }
}

Result<std::string> text(const nlohmann::json* value, const char* argument) {
    // Only an absent member is a missing field; a JSON null goes on to string_member and fails as
    // "invalid type: null, expected a string".
    if (value == nullptr) return missing_field(argument);
    return string_member(*value);
}

// The argument name goes unused because absence is no failure here; the parameter keeps the
// signature that take() calls.
Result<std::optional<std::string>> optional_text(const nlohmann::json* value, const char*) {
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
        // A compact list holds numbers, so its first byte is reported just as an ordinary array
        // would report it: a leading 5 gives "invalid type: integer `5`, expected a string". An
        // empty one has no wrong item and counts as an empty list of strings.
        if (!bytes.empty()) return invalid_type(nlohmann::json(bytes.front()), "a string");
        return std::vector<std::string>{};
    }
    if (!value->is_array()) return invalid_type(*value, "a sequence");
    std::vector<std::string> items;
    items.reserve(value->size());
    for (const auto& item : *value) {
        auto decoded = string_member(item);
        // One bad item discards the whole list; ["a", 5] yields a failure, not a list holding "a".
        if (!decoded) return decoded.failure();
        items.push_back(std::move(decoded).value());
    }
    return items;
}

// Accepts both the compact binary form, copied as it is, and a plain array, where each item must
// be an integer from 0 to 255.
Result<std::vector<std::uint8_t>> bytes(const nlohmann::json* value, const char* argument) {
    if (value == nullptr) return missing_field(argument);
    if (value->is_binary()) {
        const auto& compact = value->get_binary();
        return std::vector<std::uint8_t>(compact.begin(), compact.end());
    }
    if (!value->is_array()) return invalid_type(*value, "a sequence");
    std::vector<std::uint8_t> out;
    out.reserve(value->size());
    for (const auto& item : *value) {
        // Unsigned is tested first because is_number_integer is also true for unsigned values, and
        // reading 18446744073709551615 as int64 would report it as -1.
        if (item.is_number_unsigned()) {
            const auto number = item.get<std::uint64_t>();
            if (number > 255) return Failure{"invalid value: integer `" + std::to_string(number) + "`, expected u8"};
            out.push_back(static_cast<std::uint8_t>(number));
        } else if (item.is_number_integer()) {
            const auto number = item.get<std::int64_t>();
            if (number < 0 || number > 255) {
                return Failure{"invalid value: integer `" + std::to_string(number) + "`, expected u8"};
            }
            out.push_back(static_cast<std::uint8_t>(number));
        } else {
            // A non-integer such as 1.5 or "7" is an invalid type, while an integer outside the
            // range, such as 256 or -1, is an invalid value.
            return invalid_type(item, "u8");
        }
    }
    return out;
}

// The second parameter is the fallback, not the argument name. Wrap this in a lambda for take():
// passed directly, the name pointer would convert to a fallback of true.
Result<bool> flag(const nlohmann::json* value, bool fallback) {
    if (value == nullptr || value->is_null()) return fallback;
    if (!value->is_boolean()) return invalid_type(*value, "a boolean");
    return value->get<bool>();
}

Result<std::optional<std::int64_t>> optional_integer(const nlohmann::json* value, std::int64_t min, std::int64_t max,
                                                     std::string_view expected) {
    if (value == nullptr || value->is_null()) return std::optional<std::int64_t>{};
    const auto out_of_range = [&](const std::string& number) {
        return Failure{"invalid value: integer `" + number + "`, expected " + std::string(expected)};
    };
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        // Compared as unsigned so that numbers beyond int64 are refused before the cast below;
        // this relies on max not being negative.
        if (number > static_cast<std::uint64_t>(max)) return out_of_range(std::to_string(number));
        return std::optional<std::int64_t>(static_cast<std::int64_t>(number));
    }
    if (value->is_number_integer()) {
        const auto number = value->get<std::int64_t>();
        if (number < min || number > max) return out_of_range(std::to_string(number));
        return std::optional<std::int64_t>(number);
    }
    // A float is refused even when it has no fraction: the page sends whole
    // numbers as integers, and anything else is a mistake worth seeing.
    return invalid_type(*value, expected);
}

}  // namespace args

const nlohmann::json* Arguments::member(const char* name) const {
    // take() lets null arguments through to here, so a call with null arguments behaves as one
    // with every member absent.
    if (!args_.is_object()) return nullptr;
    const auto found = args_.find(name);
    // The pointer leads into the caller's JSON object and is valid only while that object lives
    // and keeps the member.
    return found == args_.end() ? nullptr : &*found;
}

std::string Arguments::prefix(const char* name) const {
    return "invalid args `" + std::string(name) + "` for command `" + std::string(command_) + "`: ";
}

}  // namespace vantorel::bridge
