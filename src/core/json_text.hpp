#pragma once
// JSON decoding with the failure texts the front end knows: the wording and
// the " at line <n> column <m>" positions of the serde_json family
// ("missing field `user_id`", "EOF while parsing a value at line 1 column 0",
// "invalid type: integer `5`, expected a string at line 1 column 14").
//
// The host's records are flat objects of text members, so the decoder is
// shaped for exactly that: a record name, its members, and for each member
// whether it must be a string or may also be null or absent.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vantorel::json {

struct TextMember {
    std::string_view name;
    bool required;  // required: a string; otherwise a string, null or absent
};

// One slot per member, in the order the members were given.
using TextMembers = std::vector<std::optional<std::string>>;

// Decodes `text` as one object. Members not listed are skipped (they must
// still be well-formed JSON); a listed member given twice is an error. Any
// other top-level value, arrays included, is an error naming
// "struct <record>".
Result<TextMembers> decode_record(std::string_view text, std::string_view record,
                                  std::span<const TextMember> members);

// A JSON string literal: quotation mark, reverse solidus and control
// characters escaped, everything else written as UTF-8. Invalid UTF-8 in
// `text` is written as U+FFFD so the output is always valid JSON.
std::string quote(std::string_view text);

// How the failure texts show values: a float with at least one decimal
// ("2.0", "1e300" written out in full), a string as a debug literal
// ("\"a\\\"b\\n\"").
std::string float_text(double value);
std::string debug_quote(std::string_view text);

}  // namespace vantorel::json
