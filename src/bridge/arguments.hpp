#pragma once
// Decoding of named command arguments from the bridge's JSON object. Failure
// texts are the decoder's description of the first problem, worded the way the
// front end expects ("missing field `user_id`",
// "invalid value: integer `256`, expected u8"), and an argument that does not
// decode is reported as "invalid args `<argument>` for command `<command>`:
// <reason>".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace vantorel::bridge {

namespace args {

// `value` is null when the member is absent from the argument object.
Result<std::string> text(const nlohmann::json* value, const char* argument);
Result<std::optional<std::string>> optional_text(const nlohmann::json* value, const char* argument);
Result<std::vector<std::string>> text_list(const nlohmann::json* value, const char* argument);
Result<std::vector<std::uint8_t>> bytes(const nlohmann::json* value, const char* argument);
// A boolean, or `fallback` when absent or null.
Result<bool> flag(const nlohmann::json* value, bool fallback);

// An integer from `min` to `max`; `expected` names the range in the failure
// text ("i32", "an integer from 64 to 16384"). Absent or null is nullopt.
Result<std::optional<std::int64_t>> optional_integer(const nlohmann::json* value, std::int64_t min, std::int64_t max,
                                                     std::string_view expected);

// The wording of the failures, for decoders of records.
Failure invalid_type(const nlohmann::json& value, std::string_view expected);
Failure missing_field(std::string_view field);
// The member's text, or "invalid type: ..., expected a string".
Result<std::string> string_member(const nlohmann::json& value);

// The decoder's wording of an unexpected JSON value: "integer `5`", "string \"a\"", "sequence".
std::string describe_unexpected(const nlohmann::json& value);

}  // namespace args

// The argument object of one call, decoded member by member.
class Arguments {
public:
    Arguments(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

    // The member `name` through `decode(member, name)`, its failure prefixed
    // with the argument and command names. A value that is not an object has
    // no members at all; every member then fails with what it was.
    template <class Decode>
    auto take(const char* name, Decode decode) const -> decltype(decode(nullptr, name)) {
        if (!args_.is_object() && !args_.is_null()) {
            return Failure{prefix(name) + args::invalid_type(args_, "a map").text};
        }
        auto decoded = decode(member(name), name);
        if (!decoded) return Failure{prefix(name) + decoded.error()};
        return decoded;
    }

    // The member `name` itself, or nullptr when absent.
    const nlohmann::json* member(const char* name) const;

    // The failure text for `name` with `reason`, for rules checked after decoding.
    Failure invalid(const char* name, std::string_view reason) const { return Failure{prefix(name) + std::string(reason)}; }

private:
    std::string prefix(const char* name) const;

    std::string_view command_;
    const nlohmann::json& args_;
};

}  // namespace vantorel::bridge
