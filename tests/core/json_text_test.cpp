/*
 * Pins down the decoder for small JSON records of text members, and the quoting function that
 * writes such text. decode_record gets the text, a struct name for its messages and a table of
 * members, and returns one optional string per table entry, in table order. Most checks are about
 * failures, where both the wording and the line and column must match exactly. The last test joins
 * the two halves by decoding what quote has written.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/json_text.hpp"

namespace vantorel::json {
namespace {

// The flag says whether the member is required. With false, an absent member or a null decodes to
// no value; with true, both are failures.
constexpr std::array<TextMember, 1> kPreferences{{{"default_download_dir", false}}};
// The order matters twice: it fixes the positions in the result, and it decides which member is
// named when several are missing.
constexpr std::array<TextMember, 3> kAuthState{{{"user_id", true}, {"access_token", true}, {"refresh_token", true}}};

struct Case {
    // Also becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    std::string name;
    std::string text;
    std::optional<std::string> value;  // the member when decoding succeeds
    std::string failure;               // empty when decoding succeeds
};

// GoogleTest finds this overload by argument lookup and uses it to print the parameter. Showing
// just the name keeps control bytes and the input of 200000 brackets out of the output.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PreferencesRecord : public ::testing::TestWithParam<Case> {};

TEST_P(PreferencesRecord, DecodesOrFailsWithPositionedText) {
    const Case& c = GetParam();
    const auto decoded = decode_record(c.text, "ClientPreferences", kPreferences);
    // The failure text selects the branch, so a case with neither a value nor a failure, such as
    // empty_object, expects success with the member absent.
    if (c.failure.empty()) {
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ((*decoded)[0], c.value);
    } else {
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error(), c.failure);
    }
}

// With its quotes the key is 22 characters long. In a one-line object the brace, key and colon
// therefore fill columns 1 to 24, and the value starts at column 25; the positions below can be
// checked from that.
const std::string kKey = "\"default_download_dir\"";

// Where a position points depends on the failure. A scalar of the wrong type is reported at its
// last character, so true, starting at column 25, gives 28; a list or map is reported before its
// bracket, at 24. A duplicate is noticed once the second key has been read, at 28 + 22 = 50. The
// integer one above the unsigned 64-bit maximum is read as floating point, hence the rounded
// digits. Skipped members are still checked for syntax, and skipping has to survive 200000 open
// lists, where one call per level could exhaust the stack.
INSTANTIATE_TEST_SUITE_P(
    Texts, PreferencesRecord,
    ::testing::Values(
        Case{"empty", "", {}, "EOF while parsing a value at line 1 column 0"},
        Case{"blanks", "  \n ", {}, "EOF while parsing a value at line 2 column 1"},
        Case{"empty_object", "{}", {}, ""},
        Case{"null_member", "{" + kKey + ":null}", {}, ""},
        Case{"string_member", "{" + kKey + ":\"/tmp/a\"}", "/tmp/a", ""},
        Case{"written_form", "{\n  " + kKey + ": \"C:\\\\Users\\\\\xe5\xbc\xa0\"\n}", "C:\\Users\\\xe5\xbc\xa0", ""},
        Case{"unknown_members_skipped",
             "{\"other\":[1,{\"x\":[true,null,-2.5e-3,\"s\\u00e9\"]}]," + kKey + ":\"d\",\"z\":{}}", "d", ""},
        Case{"escapes", "{" + kKey + ":\"a\\/b\\\"c\\u4e2d\\ud83d\\ude00\"}", "a/b\"c\xe4\xb8\xad\xf0\x9f\x98\x80", ""},
        Case{"integer_member", "{" + kKey + ": 5}", {},
             "invalid type: integer `5`, expected a string at line 1 column 26"},
        Case{"integer_member_second_line", "{\n  " + kKey + ": 5\n}", {},
             "invalid type: integer `5`, expected a string at line 2 column 27"},
        Case{"negative_member", "{" + kKey + ":-12}", {},
             "invalid type: integer `-12`, expected a string at line 1 column 27"},
        Case{"float_member", "{" + kKey + ":1.5e3}", {},
             "invalid type: floating point `1500.0`, expected a string at line 1 column 29"},
        Case{"negative_zero_member", "{" + kKey + ":-0}", {},
             "invalid type: floating point `-0.0`, expected a string at line 1 column 26"},
        Case{"huge_integer_member", "{" + kKey + ":18446744073709551616}", {},
             "invalid type: floating point `18446744073709552000.0`, expected a string at line 1 column 44"},
        Case{"bool_member", "{" + kKey + ":true}", {},
             "invalid type: boolean `true`, expected a string at line 1 column 28"},
        Case{"list_member", "{" + kKey + ":[1]}", {},
             "invalid type: sequence, expected a string at line 1 column 24"},
        Case{"map_member", "{" + kKey + ":{}}", {}, "invalid type: map, expected a string at line 1 column 24"},
        Case{"duplicate_member", "{" + kKey + ":\"a\"," + kKey + ":\"b\"}", {},
             "duplicate field `default_download_dir` at line 1 column 50"},
        Case{"array", "[]", {}, "invalid type: sequence, expected struct ClientPreferences at line 1 column 0"},
        Case{"array_of_text", "[\"/tmp\"]", {},
             "invalid type: sequence, expected struct ClientPreferences at line 1 column 0"},
        Case{"string", "\"abc\"", {},
             "invalid type: string \"abc\", expected struct ClientPreferences at line 1 column 5"},
        Case{"null", "null", {}, "invalid type: null, expected struct ClientPreferences at line 1 column 4"},
        Case{"number", " 7", {}, "invalid type: integer `7`, expected struct ClientPreferences at line 1 column 2"},
        Case{"word", "x", {}, "expected value at line 1 column 1"},
        Case{"byte_order_mark", "\xEF\xBB\xBF{}", {}, "expected value at line 1 column 1"},
        Case{"garbage", std::string("\x00\x9f\x01", 3), {}, "expected value at line 1 column 1"},
        Case{"bad_ident", "nul", {}, "EOF while parsing a value at line 1 column 3"},
        Case{"bad_ident_letter", "nulk", {}, "expected ident at line 1 column 4"},
        Case{"trailing_characters", "{}x", {}, "trailing characters at line 1 column 3"},
        Case{"second_object", "{} {}", {}, "trailing characters at line 1 column 4"},
        Case{"open_brace", "{", {}, "EOF while parsing an object at line 1 column 1"},
        Case{"truncated_after_value", "{" + kKey + ":\"a\"", {}, "EOF while parsing an object at line 1 column 27"},
        Case{"truncated_after_comma", "{\"a\":1,", {}, "EOF while parsing a value at line 1 column 7"},
        Case{"truncated_string", "{\n  " + kKey + ": \"/home/u", {},
             "EOF while parsing a string at line 2 column 34"},
        Case{"trailing_comma", "{" + kKey + ":\"a\",}", {}, "trailing comma at line 1 column 29"},
        Case{"key_not_string", "{5:1}", {}, "key must be a string at line 1 column 2"},
        Case{"missing_colon", "{\"a\" 1}", {}, "expected `:` at line 1 column 6"},
        Case{"missing_comma", "{\"a\":1 \"b\":2}", {}, "expected `,` or `}` at line 1 column 8"},
        Case{"skipped_list_missing_comma", "{\"a\":[1 2]}", {}, "expected `,` or `]` at line 1 column 9"},
        Case{"skipped_list_trailing_comma", "{\"a\":[1,]}", {}, "expected value at line 1 column 9"},
        Case{"leading_zero", "{\"a\":01}", {}, "invalid number at line 1 column 7"},
        Case{"bare_minus", "{\"a\":-x}", {}, "invalid number at line 1 column 7"},
        Case{"bad_fraction", "{\"a\":1.}", {}, "invalid number at line 1 column 8"},
        Case{"out_of_range", "{\"a\":1e400}", {}, "number out of range at line 1 column 10"},
        Case{"invalid_escape", "{" + kKey + ":\"a\\qb\"}", {}, "invalid escape at line 1 column 28"},
        Case{"control_character", "{" + kKey + ":\"a\x01\"}", {},
             "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 27"},
        Case{"lone_trailing_surrogate", "{" + kKey + ":\"\\udc00\"}", {},
             "lone leading surrogate in hex escape at line 1 column 31"},
        Case{"unpaired_leading_surrogate", "{" + kKey + ":\"\\ud800\"}", {},
             "unexpected end of hex escape at line 1 column 32"},
        Case{"leading_surrogate_then_other", "{" + kKey + ":\"\\ud800\\u0041\"}", {},
             "lone leading surrogate in hex escape at line 1 column 37"},
        Case{"invalid_utf8_in_member", "{" + kKey + ":\"\xff\"}", {},
             "invalid unicode code point at line 1 column 27"},
        Case{"deep_nesting_skipped", "{\"a\":" + std::string(200000, '['), {},
             "EOF while parsing a list at line 1 column 200005"}),
    [](const auto& info) { return info.param.name; });

TEST(AuthStateRecord, RequiredMembersAreNamedInOrderWithThePositionAfterTheObject) {
    struct Expectation {
        std::string text;
        std::string failure;
    };
    // Missing members are looked for only after the closing brace, and the first in table order is
    // named: with refresh_token and access_token present, the message is about user_id at column
    // 40, the end of the text. A wrong type stops decoding at the value itself, before that check.
    const std::vector<Expectation> cases{
        {"{}", "missing field `user_id` at line 1 column 2"},
        {"{\"user_id\":\"u\",\"access_token\":\"a\"}", "missing field `refresh_token` at line 1 column 34"},
        {"{\"refresh_token\":\"r\",\"access_token\":\"a\"}", "missing field `user_id` at line 1 column 40"},
        {"{\"user_id\":null,\"access_token\":\"a\",\"refresh_token\":\"r\"}",
         "invalid type: null, expected a string at line 1 column 15"},
        {"{\"user_id\": 5,\"access_token\":\"a\",\"refresh_token\":\"r\"}",
         "invalid type: integer `5`, expected a string at line 1 column 13"},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_record(c.text, "AuthState", kAuthState);
        ASSERT_FALSE(decoded.ok()) << c.text;
        EXPECT_EQ(decoded.error(), c.failure) << c.text;
    }

    // The members arrive in another order with an unknown one between them, yet the result follows
    // the table. The empty user_id counts as present, since only absence or null fails a required
    // member.
    const auto decoded = decode_record(
        "{\"refresh_token\":\"r\",\"extra\":{\"k\":[]},\"user_id\":\"\",\"access_token\":\"a\"}", "AuthState",
        kAuthState);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(*decoded, (TextMembers{"", "a", "r"}));
}

TEST(Quote, EscapesOnlyWhatJsonRequires) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "\"\""},
        {"plain/path with spaces", "\"plain/path with spaces\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        {"\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80", "\"\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80\""},
        {"a\xffz", "\"a\xef\xbf\xbdz\""},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(quote(text), quoted);
}

TEST(Quote, RoundTripsThroughTheDecoder) {
    // Combines characters that need each kind of escape with some that need none. It has to be
    // valid UTF-8: a replaced byte could not come back as it was, and the comparison would fail.
    const std::string awkward = std::string("x\"\\\n\x01 /\xe4\xb8\xad");
    const auto decoded = decode_record("{\"default_download_dir\":" + quote(awkward) + "}", "P", kPreferences);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ((*decoded)[0], awkward);
}

}  // namespace
}  // namespace vantorel::json
