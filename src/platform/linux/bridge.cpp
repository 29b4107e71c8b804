#include "platform/linux/bridge.hpp"

#include <jsc/jsc.h>

#include <memory>

#include "bridge/page_script.hpp"
#include "bridge/wire.hpp"
#include "platform/linux/gobject.hpp"
#include "platform/linux/main_loop.hpp"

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

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto& router = *static_cast<BridgeRouter*>(data);
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    if (!jsc_value_is_string(message)) {
        pending->answer(bridge::CommandReply::failure("malformed bridge message"));
        return TRUE;
    }
    GCharPtr text(jsc_value_to_string(message));
    auto call = bridge::parse_bridge_message(text.get());
    if (!call) {
        pending->answer(bridge::CommandReply::failure(call.error()));
        return TRUE;
    }
    // The call runs from the main loop, not from inside WebKit's message
    // dispatch: a command that shows a modal dialog spins a nested loop, and
    // WebKit handles no further message while its dispatch is on the stack.
    post_to_main_loop([&router, call = std::move(call).value(), pending] {
        router(call.command, call.args, [pending](bridge::CommandReply answer) { pending->answer(answer); });
    });
    return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* manager, BridgeRouter* router, const std::string& allowed_origin,
                    const std::string& event_key) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::vantorel", G_CALLBACK(&on_message), router);

    const std::string pattern = allowed_origin + "/*";
    const gchar* allow_list[] = {pattern.c_str(), nullptr};
    const std::string source = bridge::page_script(kChannel, event_key);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

}  // namespace vantorel::platform::linux_backend
