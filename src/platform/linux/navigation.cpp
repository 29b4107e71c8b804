/*
 * Handles WebKit's signals for navigation, downloads and context menus. The main view is judged by
 * decide_navigation against its own origin, secondary windows by secondary_navigation_allowed, and
 * both pass responses through the same download check. A policy handler that returns TRUE has
 * already used or ignored the decision; FALSE leaves it to WebKit's default handling.
 */
#include "platform/linux/navigation.hpp"

#include <gio/gio.h>

#include "platform/navigation.hpp"
#include "platform/policy.hpp"

namespace vantorel::platform::linux_backend {
namespace {

// A response the view cannot show would become a download.
gboolean refuse_download_response(WebKitPolicyDecision* decision) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // FALSE where downloads are enabled or the view can display the type itself; WebKit then
    // carries on with the response.
    if (kWebViewDownloads || webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return refuse_download_response(decision);
    // The cast to a navigation decision below holds for these two types alone.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    const auto& own_origin = *static_cast<const std::string*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Without a URI there is nothing to judge, so the request is dropped and reported as settled.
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
    // Allow returns at once. The other two verdicts fall through to the ignore below, so the view
    // stays where it is whether or not the browser could be started.
    switch (decide_navigation(request, own_origin)) {
        case NavigationVerdict::allow: webkit_policy_decision_use(decision); return TRUE;
        case NavigationVerdict::open_in_browser: open_in_browser(uri); break;
        case NavigationVerdict::refuse: break;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean on_secondary_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return refuse_download_response(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // No origin is compared here, which is why this handler gets no signal data; a missing URI is
    // ignored like a refused one.
    if (uri != nullptr &&
        secondary_navigation_allowed(uri, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    if (!kWebViewDownloads) webkit_download_cancel(download);
}

gboolean on_decide_destination(WebKitDownload* download, gchar*, gpointer) {
    webkit_download_cancel(download);
    return TRUE;
}

void on_download_created(WebKitWebContext* context, WebKitDownload* download, gpointer data) {
    // Should a download outlive the cancel, it still gets no file to write.
    g_signal_connect(download, "decide-destination", G_CALLBACK(&on_decide_destination), nullptr);
    // Cancelled after the destination handler is connected, so that handler is in place whatever
    // the cancel does.
    on_download_started(context, download, data);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    // Removing an entry changes the menu's own list, so the loop walks a copy and its next
    // pointers stay valid. The copy is shallow: g_list_free below frees the list nodes and leaves
    // the entries alone.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* item = items; item != nullptr; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        switch (webkit_context_menu_item_get_stock_action(entry)) {
            case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
            case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
            case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
            case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
                if (!kWebViewDownloads) webkit_context_menu_remove(menu, entry);
                break;
            default: break;
        }
    }
    g_list_free(items);
    // FALSE lets the menu open with the entries that are left.
    return FALSE;
}

}  // namespace

void guard_secondary_navigation(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(&on_secondary_decide_policy), nullptr);
}

void refuse_downloads(WebKitWebContext* context) {
    // Connected on the context, so one handler serves the views that share it; the menu handler
    // below has to be connected for each view.
    g_signal_connect(context, "download-started", G_CALLBACK(&on_download_created), nullptr);
}

void remove_download_items(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(&on_context_menu), nullptr);
}

bool open_in_browser(const char* uri) {
    // A refused scheme and a failed launch both come back as false, and the reason for a failed
    // launch is not kept.
    if (!is_web_uri(uri)) return false;
    // The URI goes to the default handler as one argument, never through a shell.
    return g_app_info_launch_default_for_uri(uri, nullptr, nullptr) == TRUE;
}

void guard_navigation(WebKitWebView* view, const std::string* own_origin) {
    // The pointer itself is stored, not a copy of the string, and is read at each decision. The
    // const_cast merely fits GLib's untyped data; the handler reads it as const again.
    g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), const_cast<std::string*>(own_origin));
}

}  // namespace vantorel::platform::linux_backend
