/*
 * Sends host events into the page: emit builds the script on the calling thread and posts it, and
 * deliver runs it in the view on the main loop. window_ and view_ are set together by attach and
 * cleared together when the window is destroyed.
 */
#include "platform/linux/main_view.hpp"

#include "bridge/page_script.hpp"
#include "platform/linux/main_loop.hpp"
#include "platform/navigation.hpp"

namespace vantorel::platform::linux_backend {

MainView::MainView() : key_(bridge::new_launch_key()) {}

MainView::~MainView() {
    // The window may outlive this object, and its destroy signal would then write through a
    // dangling pointer.
    if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_, this);
}

void MainView::attach(GtkWindow* window, WebKitWebView* view, std::string own_origin) {
    window_ = window;
    view_ = view;
    own_origin_ = std::move(own_origin);
    g_signal_connect(window, "destroy", G_CALLBACK(&MainView::on_destroyed), this);
}

void MainView::on_destroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<MainView*>(data);
    self->window_ = nullptr;
    self->view_ = nullptr;
}

void MainView::emit(std::string_view name, nlohmann::json payload) {
    auto script = bridge::event_script(key_, name, payload);
    // The job holds a weak reference, so an event still queued when the last owner lets go is
    // dropped.
    post_to_main_loop([self = weak_from_this(), script = std::move(script)] {
        if (const auto view = self.lock()) view->deliver(script);
    });
}

void MainView::deliver(const std::string& script) const {
    if (view_ == nullptr) return;
    // Only the main frame of a document of our own origin has the listeners.
    const gchar* uri = webkit_web_view_get_uri(view_);
    if (uri == nullptr || origin_of(uri) != own_origin_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

}  // namespace vantorel::platform::linux_backend
