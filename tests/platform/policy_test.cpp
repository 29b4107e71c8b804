// What each frame, window and path may do: the decisions every backend asks.

#include "platform/policy.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <string>
#include <vector>

#include "support/temporary_directory.hpp"

namespace vantorel::platform {
namespace {

constexpr char kOwn[] = "app://localhost";
const std::string kKey(64, 'a');

TEST(BridgeSenderCheck, OnlyTheMainWindowShowingOurOriginWithTheLaunchKeyIsHeard) {
    const std::string near_key = std::string(63, 'a') + "b";
    const struct {
        const char* name;
        BridgeSender sender;
        bool accepted;
    } cases[] = {
        {"our page", {true, "app://localhost/index.html#/run", kKey}, true},
        {"our page, other route", {true, "app://LOCALHOST/results", kKey}, true},
        {"no key (a frame posting by itself)", {true, "app://localhost/index.html", ""}, false},
        {"a guessed key", {true, "app://localhost/index.html", near_key}, false},
        {"the key's prefix", {true, "app://localhost/index.html", kKey.substr(0, 32)}, false},
        {"the key with more", {true, "app://localhost/index.html", kKey + "a"}, false},
        {"another window", {false, "app://localhost/index.html", kKey}, false},
        {"main frame elsewhere", {true, "http://127.0.0.1:8787/", kKey}, false},
        {"a look-alike origin", {true, "app://localhost.example/", kKey}, false},
        {"about:blank", {true, "about:blank", kKey}, false},
        {"data:", {true, "data:text/html,<script>", kKey}, false},
        {"blob:", {true, "blob:app://localhost/0b1c", kKey}, false},
        {"no document", {true, "", kKey}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(bridge_accepts(c.sender, kOwn, kKey), c.accepted) << c.name;
    EXPECT_FALSE(bridge_accepts({true, "app://localhost/", ""}, kOwn, "")) << "an empty launch key opens nothing";
}

TEST(DocumentPolicy, ScriptsOnlyFromOurOriginAndFramesOnlyOurOwn) {
    const std::array<std::string_view, 2> hashes{"'sha256-AAAA'", "'sha256-BBBB'"};
    EXPECT_EQ(content_security_policy(hashes),
              "script-src 'self' 'sha256-AAAA' 'sha256-BBBB'; object-src 'none'; base-uri 'none'; frame-src 'self'");
    EXPECT_EQ(content_security_policy({}),
              "script-src 'self'; object-src 'none'; base-uri 'none'; frame-src 'self'");
}

TEST(SecondaryWindows, HttpsAnywhereHttpOnlyOnThisMachineNothingElse) {
    const struct {
        std::string_view uri;
        bool allowed;
    } cases[] = {
        {"https://pay.example.com/o/1", true},
        {"http://127.0.0.1:8787/pay/1", true},
        {"http://127.255.0.1/", true},
        {"http://localhost:3000/", true},
        {"http://[::1]:8080/", true},
        {"http://pay.example.com/", false},
        {"http://127.0.0.1.example.com/", false},
        {"http://127.0.0.256/", false},
        {"http://128.0.0.1/", false},
        {"http://0x7f.0.0.1/", false},
        {"http://127.0.0.1@pay.example.com/", false},
        {"http://localhost.example/", false},
        {"HTTPS://pay.example.com/", false},
        {"https://pay.example.com/a b", false},
        {"file:///etc/passwd", false},
        {"app://localhost/index.html", false},
        {"data:text/html,x", false},
        {"blob:https://pay.example.com/1", false},
        {"javascript:alert(1)", false},
        {"about:blank", false},
        {"index.html", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(secondary_window_may_load(c.uri), c.allowed) << c.uri;
}

TEST(SecondaryWindows, FramesMayBeBlankButNoNewWindowsOpen) {
    EXPECT_TRUE(secondary_navigation_allowed("about:blank", false));
    EXPECT_TRUE(secondary_navigation_allowed("about:srcdoc", false));
    EXPECT_TRUE(secondary_navigation_allowed("https://pay.example.com/done", false));
    EXPECT_FALSE(secondary_navigation_allowed("https://pay.example.com/popup", true));
    EXPECT_FALSE(secondary_navigation_allowed("app://localhost/index.html", false));
    EXPECT_FALSE(secondary_navigation_allowed("file:///home/u/.ssh/id_ed25519", false));
    EXPECT_FALSE(secondary_navigation_allowed("vantorel-other://x", false));
}

TEST(RelayHostsCheck, OnlyTheConfiguredGatewayOrigin) {
    const RelayHosts loopback("http://127.0.0.1:8787");
    const struct {
        std::string_view url;
        bool allowed;
    } cases[] = {
        {"http://127.0.0.1:8787/api/v1/assets", true},
        {"http://127.0.0.1:8787/api/v1/tasks?x=1#y", true},
        {"HTTP://127.0.0.1:8787/api/v1/tasks", false},
        {"http://127.0.0.1:8788/api/v1/tasks", false},
        {"http://localhost:8787/api/v1/tasks", false},
        {"https://127.0.0.1:8787/api/v1/tasks", false},
        {"http://127.0.0.1:8787@evil.example/api", false},
        {"http://evil.example?@127.0.0.1:8787/api", false},
        {"http://evil.example#@127.0.0.1:8787/api", false},
        {"http://127.0.0.1:8787\\@evil.example/", false},
        {"http://127.0.0.1:8787/a b", false},
        {"http://127.0.0.1:8787/a\r\nHost: x", false},
        {"file:///etc/passwd", false},
        {"/api/v1/tasks", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const auto checked = loopback.check(c.url);
        EXPECT_EQ(checked.ok(), c.allowed) << c.url;
        if (!checked.ok()) {
            EXPECT_EQ(checked.error(), "builder error") << c.url;
        }
    }
}

TEST(RelayHostsCheck, PlainHttpGatewaysOnlyOnThisMachine) {
    const struct {
        std::string_view gateway;
        std::string_view url;
        bool allowed;
    } cases[] = {
        {"https://gw.example.com/", "https://gw.example.com/api/v1/assets", true},
        {"https://gw.example.com:443", "https://gw.example.com/api/v1/assets", true},
        {"http://localhost:8787/", "http://localhost:8787/api/v1/assets", true},
        {"http://[::1]:8787", "http://[::1]:8787/api/v1/assets", true},
        {"http://gw.example.com", "http://gw.example.com/api/v1/assets", false},
        {"ftp://gw.example.com", "ftp://gw.example.com/api/v1/assets", false},
        {"https://user@gw.example.com", "https://user@gw.example.com/api/v1/assets", false},
        {"", "http://127.0.0.1/api/v1/assets", false},
    };
    for (const auto& c : cases) EXPECT_EQ(RelayHosts(c.gateway).check(c.url).ok(), c.allowed) << c.gateway;
}

class GrantedPathsTest : public ::testing::Test {
protected:
    testing::TemporaryDirectory root_;
    GrantedPaths granted_;
    std::filesystem::path at(const char* name) const { return root_.path() / name; }
};

TEST_F(GrantedPathsTest, OnlyHandedOverRegularFilesPass) {
    testing::write_text(at("chosen.png"), "x");
    testing::write_text(at("other.png"), "y");
    std::filesystem::create_directory(at("folder"));
    std::filesystem::create_symlink(at("chosen.png"), at("to-chosen"));
    std::filesystem::create_symlink(at("other.png"), at("to-other"));
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    for (const char* name : {"chosen.png", "folder", "pipe"}) granted_.grant(at(name));
    granted_.grant(at("never-existed.png"));
    granted_.grant("/dev/null");

    const std::string missing = "No such file or directory (os error 2)";
    const std::string special = "not a regular file (a pipe, socket or device cannot be read): ";
    const struct {
        std::string path;
        std::string failure;  // empty: passes
    } cases[] = {
        {at("chosen.png").string(), ""},
        {at("to-chosen").string(), ""},
        {root_.path().string() + "//./chosen.png", ""},
        {at("other.png").string(), missing},
        {at("to-other").string(), missing},
        {at("never-existed.png").string(), missing},
        {"chosen.png", missing},
        {"", missing},
        {at("folder").string(), "Is a directory (os error 21)"},
        {at("pipe").string(), special + at("pipe").string()},
        {"/dev/null", special + "/dev/null"},
        {"/dev/zero", missing},
    };
    for (const auto& c : cases) {
        const auto checked = granted_.check(c.path);
        EXPECT_EQ(checked.ok() ? std::string() : checked.error(), c.failure) << c.path;
    }
}

TEST_F(GrantedPathsTest, AFileReplacedByAPipeIsRefusedWithoutWaiting) {
    testing::write_text(at("clip.wav"), "x");
    granted_.grant(at("clip.wav"));
    std::filesystem::remove(at("clip.wav"));
    ASSERT_EQ(::mkfifo(at("clip.wav").c_str(), 0600), 0);
    EXPECT_EQ(granted_.check(at("clip.wav").string()).error(),
              "not a regular file (a pipe, socket or device cannot be read): " + at("clip.wav").string());
}

}  // namespace
}  // namespace vantorel::platform
