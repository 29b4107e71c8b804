/*
 * Pins the exact error texts of the functions that turn JSON command arguments into bytes, text,
 * optional text and lists of text. Each decoder takes a pointer to the value, where null means
 * that the member was absent, and the name to use in the error. Byte arrays may arrive as ordinary
 * arrays or in the compact binary form, and both must be treated as sequences.
 */
#include <gtest/gtest.h>

#include "bridge/arguments.hpp"

namespace vantorel::bridge::args {
namespace {

using Json = nlohmann::json;

TEST(CommandArgs, DescribesUnexpectedValuesInTheDecodersWords) {
    // The largest unsigned 64-bit integer must not turn negative, and 2.0 keeps its fraction so
    // that it still reads as floating point.
    const std::vector<std::pair<Json, std::string>> cases{
        {Json(nullptr), "null"},
        {Json(true), "boolean `true`"},
        {Json(-3), "integer `-3`"},
        {Json(18446744073709551615ull), "integer `18446744073709551615`"},
        {Json(1.5), "floating point `1.5`"},
        {Json(2.0), "floating point `2.0`"},
        {Json("a\"b\n"), "string \"a\\\"b\\n\""},
        {Json::array({1}), "sequence"},
        {Json::binary({1, 2}), "sequence"},
        {Json::object(), "map"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(describe_unexpected(value), expected) << value.dump();
}

TEST(CommandArgs, BytesAcceptOnlyIntegersFromZeroTo255) {
    struct Case {
        Json value;
        std::string error;  // empty when decoding succeeds
    };
    // The wording separates two failures: 256 and -1 are integers outside the range, so the value
    // is invalid, while 1.5 and "7" have the wrong type altogether.
    const std::vector<Case> cases{
        {Json::array({0, 255, 7}), ""},
        {Json::array(), ""},
        {Json::binary({1, 2, 3}), ""},
        {Json::array({1, 256}), "invalid value: integer `256`, expected u8"},
        {Json::array({-1}), "invalid value: integer `-1`, expected u8"},
        {Json::array({1.5}), "invalid type: floating point `1.5`, expected u8"},
        {Json::array({"7"}), "invalid type: string \"7\", expected u8"},
        {Json::array({nullptr}), "invalid type: null, expected u8"},
        {Json("AAEC"), "invalid type: string \"AAEC\", expected a sequence"},
        {Json::object(), "invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases) {
        auto decoded = bytes(&c.value, "bytes");
        EXPECT_EQ(decoded.ok(), c.error.empty()) << c.value.dump();
        if (!decoded) {
            EXPECT_EQ(decoded.error(), c.error);
        }
    }
    EXPECT_EQ(bytes(nullptr, "bytes").error(), "missing field `bytes`");
}

TEST(CommandArgs, TextArgumentsRequireStringsAndOptionalTextAcceptsNull) {
    const Json number(5);
    EXPECT_EQ(text(&number, "path").error(), "invalid type: integer `5`, expected a string");
    EXPECT_EQ(text(nullptr, "path").error(), "missing field `path`");

    // An absent member and a JSON null both mean no value, but an empty string is a value and must
    // stay distinguishable from them.
    const Json null(nullptr), empty("");
    EXPECT_FALSE(optional_text(nullptr, "fileNameOverride").value().has_value());
    EXPECT_FALSE(optional_text(&null, "fileNameOverride").value().has_value());
    EXPECT_EQ(optional_text(&empty, "fileNameOverride").value(), std::optional<std::string>(""));
    EXPECT_EQ(optional_text(&number, "fileNameOverride").error(), "invalid type: integer `5`, expected a string");

    const Json list = Json::array({"png", 3});
    EXPECT_EQ(text_list(&list, "accept").error(), "invalid type: integer `3`, expected a string");
    // A compact byte array is still a list of integers to the caller, so the error names its first
    // element, 9, just as for an ordinary array.
    const Json compact = Json::binary({9});
    EXPECT_EQ(text_list(&compact, "accept").error(), "invalid type: integer `9`, expected a string");
}

}  // namespace
}  // namespace vantorel::bridge::args
