/*
 * Covers the text format between the page and the host in both directions. An incoming message is
 * split into a key and a JSON text by split_keyed_message, and parse_bridge_message turns such a
 * text into a command with its arguments. On the way back, bridge_envelope wraps a reply under ok
 * or err.
 */
#include <gtest/gtest.h>

#include "bridge/wire.hpp"

namespace vantorel::bridge {
namespace {

using Json = nlohmann::json;

TEST(BridgeMessage, KeepsArraysOfBytesCompactAndEverythingElseAsSent) {
    auto call = parse_bridge_message(
        R"({"command":"save_download_file","args":{"fileName":"a","bytes":[0,7,255],"nested":[[1,2],[3,"x"]],)"
        R"("wide":[1,256],"late":[1,2,-1],"floats":[1.0],"empty":[],"mixed":[null,1]}})");
    ASSERT_TRUE(call.ok()) << call.error();
    EXPECT_EQ(call->command, "save_download_file");
    const Json& args = call->args;
    // An array becomes binary only if it is not empty and holds nothing but integers from 0 to
    // 255, at whatever depth it sits. One other element keeps the whole array as sent, even when
    // it comes last, as -1 does in "late"; 1.0 does not count as an integer.
    ASSERT_TRUE(args["bytes"].is_binary());
    EXPECT_EQ(args["bytes"].get_binary(), (Json::binary_t::container_type{0, 7, 255}));
    EXPECT_TRUE(args["nested"][0].is_binary());
    EXPECT_EQ(args["nested"][1], Json::array({3, "x"}));
    EXPECT_EQ(args["wide"], Json::array({1, 256}));
    EXPECT_EQ(args["late"], Json::array({1, 2, -1}));
    EXPECT_EQ(args["floats"], Json::array({1.0}));
    EXPECT_EQ(args["empty"], Json::array());
    EXPECT_EQ(args["mixed"], Json::array({nullptr, 1}));
    EXPECT_EQ(args["fileName"], "a");
}

TEST(BridgeMessage, RefusesMessagesThatAreNotACommandCall) {
    // Text after a complete object and an object cut off inside its arguments are refused like
    // input of the wrong shape, all with one message.
    for (const char* text : {"", "null", "[]", "{", R"({"args":{}})", R"({"command":5})", "{\"command\":\"x\"} tail",
                             R"({"command":"x","args":[1,)"}) {
        auto call = parse_bridge_message(text);
        ASSERT_FALSE(call.ok()) << text;
        EXPECT_EQ(call.error(), "malformed bridge message");
    }
}

TEST(BridgeMessage, MissingArgsMeanAnEmptyObject) {
    auto call = parse_bridge_message(R"({"command":"get_client_version"})");
    ASSERT_TRUE(call.ok());
    EXPECT_EQ(call->args, Json::object());
}

// The key is everything before the first ":"; a JSON text alone (which has
// colons of its own) yields a key no launch ever has.
TEST(BridgeMessage, TheKeyComesBeforeTheFirstColon) {
    // Without a colon the key is empty and the whole text is kept as the JSON part, so nothing is
    // lost in the split.
    const struct {
        std::string_view text;
        std::string_view key;
        std::string_view json;
    } cases[] = {
        {"abc:{\"command\":\"x\"}", "abc", "{\"command\":\"x\"}"},
        {":{}", "", "{}"},
        {"{\"command\":\"x\"}", "{\"command\"", "\"x\"}"},
        {"no colon", "", "no colon"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const auto keyed = split_keyed_message(c.text);
        EXPECT_EQ(keyed.key, c.key) << c.text;
        EXPECT_EQ(keyed.json, c.json) << c.text;
    }
}

TEST(BridgeMessage, EnvelopesCarryTheValueOrTheText) {
    // A value is already JSON text and goes in unchanged, so the version brings its own quotes. A
    // failure is plain text and is quoted and escaped by the envelope.
    EXPECT_EQ(bridge_envelope(CommandReply::value("\"1.3.2\"")), R"({"ok":"1.3.2"})");
    EXPECT_EQ(bridge_envelope(CommandReply::value("null")), R"({"ok":null})");
    EXPECT_EQ(bridge_envelope(CommandReply::failure("missing field `user_id`")), R"({"err":"missing field `user_id`"})");
    // A failure text with bytes that are not UTF-8 still gives valid JSON.
    EXPECT_EQ(bridge_envelope(CommandReply::failure("bad \xff name")), "{\"err\":\"bad \xEF\xBF\xBD name\"}");
}

}  // namespace
}  // namespace vantorel::bridge
