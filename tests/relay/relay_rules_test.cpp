// The pure rules of the relay: URL joining and how answer bytes become texts.

#include <gtest/gtest.h>

#include "core/utf8.hpp"
#include "relay/gateway_url.hpp"
#include "relay/response_text.hpp"

namespace vantorel::relay {
namespace {

// Slashes are trimmed only where the two parts meet, whatever their number; the "//" of the scheme
// and a base path stay. An empty path still gets its slash, and an empty gateway leaves just the
// path.
TEST(GatewayUrl, JoinsBaseAndPathWithExactlyOneSlash) {
    struct Case {
        std::string gateway, path, expected;
    };
    const Case cases[] = {
        {"https://gw.example", "/api/v1/tasks", "https://gw.example/api/v1/tasks"},
        {"https://gw.example//", "//api/v1/tasks", "https://gw.example/api/v1/tasks"},
        {"https://gw.example/", "api/v1/tasks", "https://gw.example/api/v1/tasks"},
        {"https://gw.example/base///", "/x", "https://gw.example/base/x"},
        {"https://gw.example", "", "https://gw.example/"},
        {"", "/api", "/api"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gateway_path_url(c.gateway, c.path), c.expected) << c.gateway << " + " << c.path;
    }
    // The upload address has a fixed path but must follow the same joining rule, with and without
    // a base path.
    EXPECT_EQ(asset_upload_url("https://gw.example///"), "https://gw.example/api/v1/assets");
    EXPECT_EQ(asset_upload_url("https://gw.example/base"), "https://gw.example/base/api/v1/assets");
}

// The answer's body reaches the page through the one lossy decoder.
TEST(ResponseText, ReplacesEachMaximalInvalidSubpartWithOneReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string bytes, expected;
    };
    // A cut-off sequence counts as one for as long as its bytes could still begin a character: E4
    // B8 before z gives one mark. In E0 80 AF the 80 cannot follow E0, so all three bytes fail
    // singly. The byte that breaks a sequence is read again as a possible start, which is why C3
    // A9 survives after E4 B8.
    const Case cases[] = {
        {"empty", "", ""},
        {"ascii and multi-byte", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {"lone continuation", "a\x80z", "a" + fffd + "z"},
        {"never-leading bytes", "\xC0\xC1\xF5\xFF", fffd + fffd + fffd + fffd},
        {"overlong two-byte", "\xC0\xAF", fffd + fffd},
        {"overlong three-byte", "\xE0\x80\xAF", fffd + fffd + fffd},
        {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"truncated three-byte is one", "\xE4\xB8" "z", fffd + "z"},
        {"truncated four-byte is one", "\xF0\x9F\x98" "z", fffd + "z"},
        {"truncated at end", "ok\xF0\x9F", "ok" + fffd},
        {"broken sequence resumes at the breaking byte", "\xE4\xB8\xC3\xA9", fffd + "\xC3\xA9"},
        {"highest scalar value", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8::lossy(c.bytes), c.expected) << c.name;
}

TEST(ResponseText, KeepsContentTypeOnlyWhenVisibleAsciiAndTabs) {
    struct Case {
        std::optional<std::string> value;
        std::string expected;
    };
    // One byte other than a tab or the range from space to tilde empties the whole value instead
    // of being cut out. " ~" holds both ends of that range, and 7F lies just above it. An absent
    // header and an empty one both give an empty text.
    const Case cases[] = {
        {std::nullopt, ""},
        {"", ""},
        {"application/json; charset=utf-8", "application/json; charset=utf-8"},
        {"text/plain;\tcharset=utf-8", "text/plain;\tcharset=utf-8"},
        {"text/plain; name=\"\xC3\xA9\"", ""},
        {"text/plain\x7F", ""},
        {"text/plain\x01", ""},
        {" ~", " ~"},
    };
    for (const auto& c : cases) EXPECT_EQ(visible_content_type(c.value), c.expected) << c.value.value_or("<absent>");
}

}  // namespace
}  // namespace vantorel::relay
