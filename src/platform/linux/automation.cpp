/*
 * Connects WebKit's automation signals to the caller's hooks. The context announces a session, the
 * session is given the browser name and a handler of its own, and that handler asks the hooks for
 * each view. The same unowned hooks pointer travels through both signals.
 */
#include "platform/linux/automation.hpp"

namespace vantorel::platform::linux_backend {
namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<AutomationHooks*>(data)->create_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* hooks = static_cast<AutomationHooks*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, hooks->browser_name);
    webkit_automation_session_set_application_info(session, info);
    // The session holds its own reference, so the one from creation is dropped here.
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&on_create_web_view), hooks);
}

}  // namespace

void allow_automation(WebKitWebContext* context, AutomationHooks* hooks) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(&on_automation_started), hooks);
}

}  // namespace vantorel::platform::linux_backend
