#include "platform/linux/navigation.hpp"

#include <gio/gio.h>

#include "platform/navigation.hpp"

namespace vantorel::platform::linux_backend {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    const auto& own_origin = *static_cast<const std::string*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    const NavigationRequest request{
        .uri = uri,
        .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
        .link_clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
        .user_gesture = webkit_navigation_action_is_user_gesture(action) == TRUE,
    };
    switch (decide_navigation(request, own_origin)) {
        case NavigationVerdict::allow: webkit_policy_decision_use(decision); return TRUE;
        case NavigationVerdict::open_in_browser: open_in_browser(uri); break;
        case NavigationVerdict::refuse: break;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

bool open_in_browser(const char* uri) {
    if (!is_web_uri(uri)) return false;
    // The URI goes to the default handler as one argument, never through a shell.
    return g_app_info_launch_default_for_uri(uri, nullptr, nullptr) == TRUE;
}

void guard_navigation(WebKitWebView* view, const std::string* own_origin) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), const_cast<std::string*>(own_origin));
}

}  // namespace vantorel::platform::linux_backend
