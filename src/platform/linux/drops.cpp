#include "platform/linux/drops.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <string_view>
#include <vector>

#include "platform/drops.hpp"
#include "platform/linux/gobject.hpp"

namespace vantorel::platform::linux_backend {
namespace {

// The web view asks for the drag's data as soon as the drag enters and does
// not ask again when it is dropped, so the list of URIs is kept from the
// moment it arrives until the drop.
struct DropWatch {
    bridge::EventSink* events;
    GrantedPaths* granted;
    GObjectPtr<GdkDragContext> context;
    std::vector<std::string> uris;
};

void on_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                      gpointer user) {
    auto& watch = *static_cast<DropWatch*>(user);
    if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) return;
    watch.context.reset(GDK_DRAG_CONTEXT(g_object_ref(context)));
    watch.uris.clear();
    gchar** uris = gtk_selection_data_get_uris(data);
    for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) watch.uris.emplace_back(*uri);
    g_strfreev(uris);
}

// Local files only: a URI of another scheme or of another host names nothing
// the host could read.
std::vector<std::filesystem::path> local_paths(const std::vector<std::string>& uris) {
    std::vector<std::filesystem::path> paths;
    for (const auto& uri : uris) {
        gchar* host = nullptr;
        GCharPtr path(g_filename_from_uri(uri.c_str(), &host, nullptr));
        GCharPtr owned_host(host);
        const bool local = owned_host == nullptr || std::string_view(owned_host.get()) == "localhost";
        if (path && local) paths.emplace_back(path.get());
    }
    return paths;
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint, gpointer user) {
    auto& watch = *static_cast<DropWatch*>(user);
    FileDrop drop;
    if (watch.context.get() == context) drop.paths = local_paths(watch.uris);
    // Widget pixels are CSS pixels scaled by the page's zoom.
    const double zoom = webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(widget));
    drop.x = x / (zoom > 0 ? zoom : 1.0);
    drop.y = y / (zoom > 0 ? zoom : 1.0);
    watch.context.reset();
    watch.uris.clear();
    report_drop(*watch.events, drop, *watch.granted);
    // The web view still performs the drop, so the page sees its own events.
    return FALSE;
}

}  // namespace

void report_file_drops(WebKitWebView* view, bridge::EventSink& events, GrantedPaths& granted) {
    auto* watch = std::make_unique<DropWatch>(DropWatch{&events, &granted, nullptr, {}}).release();
    g_object_set_data_full(G_OBJECT(view), "vantorel-drop-watch", watch,
                           [](gpointer data) { std::unique_ptr<DropWatch>(static_cast<DropWatch*>(data)); });
    g_signal_connect(view, "drag-data-received", G_CALLBACK(&on_data_received), watch);
    g_signal_connect(view, "drag-drop", G_CALLBACK(&on_drop), watch);
}

}  // namespace vantorel::platform::linux_backend
