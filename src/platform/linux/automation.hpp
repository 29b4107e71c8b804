#pragma once
// WebDriver sessions (test builds only): the driver starts the program, then
// asks the context for an automation session and for web views to drive.

#include <webkit2/webkit2.h>

#include <functional>

namespace vantorel::platform::linux_backend {

struct AutomationHooks {
    const char* browser_name;
    // Answers the session's request for a view: the main view first, then new windows.
    std::function<WebKitWebView*()> create_view;
};

// `hooks` must outlive the context.
void allow_automation(WebKitWebContext* context, AutomationHooks* hooks);

}  // namespace vantorel::platform::linux_backend
