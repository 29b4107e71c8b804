#pragma once
// The main window as the rest of the backend sees it: the file dialogs take
// it as their parent, so they stay above it and keep it from input while open.

#include <gtk/gtk.h>

#include <memory>

namespace vantorel::platform::linux_backend {

class MainWindowSlot {
public:
    // nullptr before the main window exists and after it is gone.
    GtkWindow* get() const { return window_; }
    void set(GtkWindow* window) {
        window_ = window;
        if (window != nullptr) g_signal_connect(window, "destroy", G_CALLBACK(&MainWindowSlot::on_destroyed), this);
    }
    ~MainWindowSlot() {
        if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_, this);
    }

private:
    static void on_destroyed(GtkWidget*, gpointer data) { static_cast<MainWindowSlot*>(data)->window_ = nullptr; }

    GtkWindow* window_ = nullptr;
};

using SharedMainWindow = std::shared_ptr<MainWindowSlot>;

}  // namespace vantorel::platform::linux_backend
