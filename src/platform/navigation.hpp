#pragma once
// What the main view may load. It stays on the application's own origin:
// navigations and sub-frames to any other origin are refused, and a link the
// user follows to an http(s) page opens in the desktop's browser instead.
// Every backend asks these rules; none keeps its own copy.

#include <string>
#include <string_view>

namespace vantorel::platform {

// scheme://host[:port] of an absolute URI, scheme and host in lower case, or
// "" when it names no host. User information is not part of the origin.
std::string origin_of(std::string_view uri);

// http: and https: only.
bool is_web_uri(std::string_view uri);

struct NavigationRequest {
    std::string_view uri;
    bool new_window = false;    // the page asked for a window rather than a navigation
    bool link_clicked = false;  // the navigation follows a link
    bool user_gesture = false;  // and a person clicked it
};

enum class NavigationVerdict { allow, open_in_browser, refuse };

NavigationVerdict decide_navigation(const NavigationRequest& request, std::string_view own_origin);

}  // namespace vantorel::platform
