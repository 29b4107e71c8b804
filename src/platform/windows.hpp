#pragma once
// Top-level windows with a web view each, as the page's window facility sees
// them, and the rules every backend applies to them: where a window's URL
// points and how large a window may be.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vantorel::platform {

struct WindowSpec {
    std::string label;
    std::string url;  // relative to the application's origin, or an http(s) URL
    std::string title;
    int width = 800;
    int height = 600;
    bool center = false;
    bool resizable = true;
    bool focus = true;
};

// Window sizes in logical pixels: a window smaller than this cannot show a
// page, and none larger fits any screen.
inline constexpr int kMinWindowSize = 64;
inline constexpr int kMaxWindowSize = 16384;

// A URL a secondary window may open (`secondary_window_may_load`, policy.hpp)
// as it is; anything else, our own documents included, fails with
// "unsupported window URL: <url>".
Result<std::string> window_address(const std::string& url);

class Windows {
public:
    virtual ~Windows() = default;

    // Opens a window at `address` (an absolute URL, see window_address);
    // fails when the label is taken.
    virtual Result<void> create(const WindowSpec& spec, const std::string& address) = 0;
    virtual Result<void> close(std::string_view label) = 0;
    virtual bool has_window(std::string_view label) const = 0;
    virtual Result<void> maximize(std::string_view label) = 0;
    // Labels in the order the windows were opened.
    virtual std::vector<std::string> labels() const = 0;
};

}  // namespace vantorel::platform
