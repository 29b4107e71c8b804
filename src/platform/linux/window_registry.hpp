#pragma once
// Top-level windows with their web views, by label. The application ends when
// the last window is gone.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/windows.hpp"

namespace vantorel::platform::linux_backend {

// Whether media a document starts by itself may play its sound. Other sites
// keep WebKit's default of playing only muted media unasked.
enum class Autoplay { muted_only, with_sound };

class WindowRegistry {
public:
    WindowRegistry(WebKitWebContext* context, bool automation, GdkPixbuf* icon, std::function<void()> on_last_closed)
        : context_(context), automation_(automation), icon_(icon), on_last_closed_(std::move(on_last_closed)) {}
    ~WindowRegistry();
    WindowRegistry(const WindowRegistry&) = delete;
    WindowRegistry& operator=(const WindowRegistry&) = delete;

    // `content_manager` carries the bridge for the main window; other windows
    // get a fresh manager of their own without it. Takes a reference.
    // `zoom_level` (1 is the normal size) holds from the first page on.
    Result<WebKitWebView*> create(const WindowSpec& spec, const std::string& uri,
                                  WebKitUserContentManager* content_manager,
                                  Autoplay autoplay = Autoplay::muted_only, double zoom_level = 1.0);
    GtkWindow* find(std::string_view label) const;
    WebKitWebView* view(std::string_view label) const;
    Result<void> close(std::string_view label);
    void close_all();
    std::vector<std::string> labels() const;

private:
    struct Entry {
        std::string label;
        GtkWidget* window;
        WebKitWebView* view;
    };
    static void on_destroyed(GtkWidget* window, gpointer data);

    WebKitWebContext* context_;
    bool automation_;
    GdkPixbuf* icon_;
    std::function<void()> on_last_closed_;
    std::vector<Entry> windows_;
    bool launched_ = false;
};

}  // namespace vantorel::platform::linux_backend
