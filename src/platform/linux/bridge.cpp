#include "platform/linux/bridge.hpp"

#include <jsc/jsc.h>

#include <memory>

#include "bridge/page_script.hpp"
#include "bridge/wire.hpp"
#include "platform/linux/gobject.hpp"
#include "platform/linux/main_loop.hpp"
#include "platform/policy.hpp"

namespace vantorel::platform::linux_backend {
namespace {

constexpr char kHandlerName[] = "vantorel";

// The handler is captured before any page script runs, so a page cannot swap it.
constexpr char kChannel[] = R"JS((() => {
    const channel = window.webkit.messageHandlers.vantorel;
    return channel.postMessage.bind(channel);
  })())JS";

struct PendingReply {
    WebKitScriptMessageReply* reply;
    GObjectPtr<JSCContext> context;

    PendingReply(WebKitScriptMessageReply* message_reply, JSCContext* js_context)
        : reply(webkit_script_message_reply_ref(message_reply)),
          context(JSC_CONTEXT(g_object_ref(js_context))) {}
    ~PendingReply() { webkit_script_message_reply_unref(reply); }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void answer(const bridge::CommandReply& command_reply) {
        const auto text = bridge::bridge_envelope(command_reply);
        GObjectPtr<JSCValue> value(jsc_value_new_string(context.get(), text.c_str()));
        webkit_script_message_reply_return_value(reply, value.get());
    }
};

gboolean on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto& endpoint = *static_cast<BridgeEndpoint*>(data);
    GCharPtr text(jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr);
    const auto keyed = bridge::split_keyed_message(text ? std::string_view(text.get()) : std::string_view{});
    WebKitWebView* view = endpoint.main_view->view();
    const gchar* document = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    const BridgeSender sender{
        .main_window = view != nullptr && webkit_web_view_get_user_content_manager(view) == manager,
        .document_uri = document != nullptr ? document : "",
        .key = keyed.key,
    };
    if (!text || !bridge_accepts(sender, endpoint.own_origin, endpoint.main_view->launch_key())) {
        // Left unanswered: WebKit settles the sender's promise with undefined,
        // which tells it nothing, and no command runs.
        return TRUE;
    }
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    auto call = bridge::parse_bridge_message(keyed.json);
    if (!call) {
        pending->answer(bridge::CommandReply::failure(call.error()));
        return TRUE;
    }
    // The call runs from the main loop, not from inside WebKit's message
    // dispatch: a command that shows a modal dialog spins a nested loop, and
    // WebKit handles no further message while its dispatch is on the stack.
    post_to_main_loop([&router = endpoint.router, call = std::move(call).value(), pending] {
        router(call.command, call.args, [pending](bridge::CommandReply answer) { pending->answer(answer); });
    });
    return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* manager, BridgeEndpoint* endpoint) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::vantorel", G_CALLBACK(&on_message), endpoint);

    const std::string pattern = endpoint->own_origin + "/*";
    const gchar* allow_list[] = {pattern.c_str(), nullptr};
    const std::string source = bridge::page_script(kChannel, endpoint->main_view->launch_key());
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

}  // namespace vantorel::platform::linux_backend
