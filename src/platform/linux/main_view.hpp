#pragma once
// The main window and its web view as the rest of the backend sees them: the
// file dialogs take the window as their parent, and host events go to the
// view's document when it is one of ours.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "bridge/events.hpp"

namespace vantorel::platform::linux_backend {

class MainView final : public bridge::EventSink, public std::enable_shared_from_this<MainView> {
public:
    MainView();
    ~MainView() override;
    MainView(const MainView&) = delete;
    MainView& operator=(const MainView&) = delete;

    // The launch's key: the injected page script signs its calls with it and
    // events reach the page only with it.
    const std::string& launch_key() const { return key_; }

    // On the main thread, once the main window exists; forgotten when it is destroyed.
    void attach(GtkWindow* window, WebKitWebView* view, std::string own_origin);
    // nullptr before the main window exists and after it is gone.
    GtkWindow* window() const { return window_; }
    WebKitWebView* view() const { return view_; }

    void emit(std::string_view name, nlohmann::json payload) override;

private:
    static void on_destroyed(GtkWidget*, gpointer data);
    void deliver(const std::string& script) const;

    std::string key_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::string own_origin_;
};

using SharedMainView = std::shared_ptr<MainView>;

}  // namespace vantorel::platform::linux_backend
