/*
 * Checks how a URI is reduced to the origin string that load decisions compare, and that URIs
 * which are not web pages are refused for the browser. Both tests are table driven and share no
 * state.
 */
#include <gtest/gtest.h>

#include "platform/linux/navigation.hpp"

namespace vantorel::platform::linux_backend {
namespace {

// The main view compares origins to decide what it may load; a lookalike
// must never count as the application's own origin.
TEST(Navigation, OriginsAreSchemeHostAndExplicitPort) {
    // Scheme and host come out in lower case, user info is dropped, and a port appears only when
    // written. A URI without a host gives an empty string.
    const std::vector<std::pair<const char*, std::string>> cases{
        {"app://localhost/index.html", "app://localhost"},
        {"APP://LOCALHOST/results?x=1#/tasks", "app://localhost"},
        {"app://localhost.evil.example/", "app://localhost.evil.example"},
        {"app://evil@localhost/", "app://localhost"},
        {"http://127.0.0.1:1420/", "http://127.0.0.1:1420"},
        {"http://127.0.0.1/", "http://127.0.0.1"},
        {"https://pay.example.com:8443/p", "https://pay.example.com:8443"},
        {"about:blank", ""},
        {"data:text/html,<p>x</p>", ""},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"not a uri", ""},
    };
    for (const auto& [uri, origin] : cases) EXPECT_EQ(origin_of(uri), origin) << uri;
}

TEST(Navigation, OnlyWebPagesGoToTheBrowser) {
    for (const char* uri : {"file:///etc/passwd", "app://localhost/", "javascript:alert(1)", "smb://host/share",
                            "mailto:a@b.c", ""}) {
        EXPECT_FALSE(open_in_browser(uri)) << uri;
    }
}

}  // namespace
}  // namespace vantorel::platform::linux_backend
