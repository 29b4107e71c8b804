#pragma once
// Keeps the main view on the application's own origin: navigations and
// sub-frames to any other origin are refused, and links to http(s) pages
// open in the desktop's browser instead.

#include <webkit2/webkit2.h>

#include <string>

namespace vantorel::platform::linux_backend {

// `own_origin` ("app://localhost") must outlive the view.
void guard_navigation(WebKitWebView* view, const std::string* own_origin);

// scheme://host[:port] of an absolute URI, or "" when it has none.
std::string origin_of(const char* uri);

// Opens an http(s) URI with the desktop's default handler; other schemes are refused.
bool open_in_browser(const char* uri);

}  // namespace vantorel::platform::linux_backend
