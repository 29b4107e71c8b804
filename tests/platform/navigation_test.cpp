#include "platform/navigation.hpp"

#include <gtest/gtest.h>

#include "platform/windows.hpp"

namespace vantorel::platform {
namespace {

// The main view compares origins to decide what it may load; a lookalike
// must never count as the application's own origin.
TEST(Navigation, OriginsAreSchemeHostAndExplicitPort) {
    const std::vector<std::pair<const char*, std::string>> cases{
        {"app://localhost/index.html", "app://localhost"},
        {"APP://LOCALHOST/results?x=1#/tasks", "app://localhost"},
        {"app://localhost.evil.example/", "app://localhost.evil.example"},
        {"app://evil@localhost/", "app://localhost"},
        {"app://localhost@evil.example/", "app://evil.example"},
        {"app://local%68ost/", "app://localhost"},
        {"http://127.0.0.1:1420/", "http://127.0.0.1:1420"},
        {"http://127.0.0.1/", "http://127.0.0.1"},
        {"https://pay.example.com:8443/p", "https://pay.example.com:8443"},
        {"http://127.0.0.1:99999/", ""},
        {"http://127.0.0.1:x/", ""},
        {"about:blank", ""},
        {"data:text/html,<p>x</p>", ""},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"not a uri", ""},
        {"", ""},
    };
    for (const auto& [uri, origin] : cases) EXPECT_EQ(origin_of(uri), origin) << uri;
}

TEST(Navigation, TheMainViewStaysHomeAndLinksGoToTheBrowser) {
    constexpr std::string_view own = "app://localhost";
    struct Case {
        NavigationRequest request;
        NavigationVerdict verdict;
    };
    const std::vector<Case> cases{
        {{.uri = "app://localhost/index.html#/results"}, NavigationVerdict::allow},
        {{.uri = "about:blank"}, NavigationVerdict::allow},
        {{.uri = "about:srcdoc"}, NavigationVerdict::allow},
        {{.uri = "app://localhost.evil.example/"}, NavigationVerdict::refuse},
        {{.uri = "https://pay.example.com/", .link_clicked = true, .user_gesture = true},
         NavigationVerdict::open_in_browser},
        {{.uri = "https://pay.example.com/", .new_window = true, .user_gesture = true},
         NavigationVerdict::open_in_browser},
        {{.uri = "https://pay.example.com/", .link_clicked = true}, NavigationVerdict::refuse},
        {{.uri = "https://pay.example.com/", .user_gesture = true}, NavigationVerdict::refuse},
        {{.uri = "file:///etc/passwd", .link_clicked = true, .user_gesture = true}, NavigationVerdict::refuse},
        {{.uri = "app://localhost/index.html", .new_window = true, .user_gesture = true}, NavigationVerdict::refuse},
        {{.uri = "about:blank", .new_window = true}, NavigationVerdict::refuse},
    };
    for (const auto& c : cases) EXPECT_EQ(decide_navigation(c.request, own), c.verdict) << c.request.uri;
}

TEST(WindowAddress, OnlyHttpsAndLoopbackHttpOpenAndOurOwnDocumentsNever) {
    for (const std::string url : {"https://pay.example.com/o/1", "http://127.0.0.1:8787/p", "http://localhost/p",
                                  "http://[::1]:80/"}) {
        EXPECT_EQ(window_address(url).value(), url);
    }
    for (const std::string url : {"file:///etc/passwd", "javascript:alert(1)", "HTTPS://x/", "app://localhost/",
                                  "index.html", "/index.html#/pay", "http://pay.example.com/", "data:text/html,x"}) {
        const auto refused = window_address(url);
        ASSERT_FALSE(refused.ok()) << url;
        EXPECT_EQ(refused.error(), "unsupported window URL: " + url);
    }
}

}  // namespace
}  // namespace vantorel::platform
