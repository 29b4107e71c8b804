#pragma once
// Keeps the main view on the application's own origin by the shared
// navigation rules, and hands followed links to the desktop's browser;
// secondary windows follow their own rules. What each may load is decided in
// platform/policy.hpp and platform/navigation.hpp.

#include <webkit2/webkit2.h>

#include <string>

namespace vantorel::platform::linux_backend {

// `own_origin` ("app://localhost") must outlive the view.
void guard_navigation(WebKitWebView* view, const std::string* own_origin);

// A secondary window: only what the shared policy lets such a window load,
// no new windows from it, and nothing it answers with is downloaded.
void guard_secondary_navigation(WebKitWebView* view);

// Every download any view starts is cancelled before it writes a byte, and
// the context menu offers none.
void refuse_downloads(WebKitWebContext* context);
void remove_download_items(WebKitWebView* view);

// Opens an http(s) URI with the desktop's default handler; other schemes are refused.
bool open_in_browser(const char* uri);

}  // namespace vantorel::platform::linux_backend
