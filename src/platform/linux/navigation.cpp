#include "platform/linux/navigation.hpp"

#include <gio/gio.h>

#include <cstring>

#include "platform/linux/gobject.hpp"

namespace vantorel::platform::linux_backend {
namespace {

struct UriFree {
    void operator()(GUri* uri) const noexcept { g_uri_unref(uri); }
};

bool is_web_uri(const char* uri) {
    return g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://");
}

bool same_document_kind(const char* uri) {
    // Blank frames belong to the document that made them.
    return std::strcmp(uri, "about:blank") == 0 || std::strcmp(uri, "about:srcdoc") == 0;
}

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
    const bool own = origin_of(uri) == own_origin;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (own || same_document_kind(uri))) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // A link the user followed to a web page opens in the browser; anything
    // else (scripts steering frames, other schemes, new windows of our own origin) goes nowhere.
    const bool followed_link = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                               webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    if (followed_link && webkit_navigation_action_is_user_gesture(action) && is_web_uri(uri)) open_in_browser(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

std::string origin_of(const char* uri) {
    std::unique_ptr<GUri, UriFree> parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr));
    if (!parsed) return {};
    const char* scheme = g_uri_get_scheme(parsed.get());
    const char* host = g_uri_get_host(parsed.get());
    if (scheme == nullptr || host == nullptr || *host == '\0') return {};
    GCharPtr lower_scheme(g_ascii_strdown(scheme, -1));
    GCharPtr lower_host(g_ascii_strdown(host, -1));
    std::string origin = std::string(lower_scheme.get()) + "://" + lower_host.get();
    const int port = g_uri_get_port(parsed.get());
    if (port > 0) origin += ":" + std::to_string(port);
    return origin;
}

bool open_in_browser(const char* uri) {
    if (!is_web_uri(uri)) return false;
    // The URI goes to the default handler as one argument, never through a shell.
    return g_app_info_launch_default_for_uri(uri, nullptr, nullptr) == TRUE;
}

void guard_navigation(WebKitWebView* view, const std::string* own_origin) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), const_cast<std::string*>(own_origin));
}

}  // namespace vantorel::platform::linux_backend
