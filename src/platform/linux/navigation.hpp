#pragma once
// Keeps the main view on the application's own origin by the shared
// navigation rules, and hands followed links to the desktop's browser.

#include <webkit2/webkit2.h>

#include <string>

namespace vantorel::platform::linux_backend {

// `own_origin` ("app://localhost") must outlive the view.
void guard_navigation(WebKitWebView* view, const std::string* own_origin);

// Opens an http(s) URI with the desktop's default handler; other schemes are refused.
bool open_in_browser(const char* uri);

}  // namespace vantorel::platform::linux_backend
