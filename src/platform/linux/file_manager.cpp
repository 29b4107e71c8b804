#include "platform/file_manager.hpp"

#include <gio/gio.h>

#include <memory>
#include <string_view>

#include "platform/linux/gobject.hpp"

namespace vantorel::platform {
namespace {

using linux_backend::GCharPtr;
using linux_backend::GErrorPtr;
using linux_backend::GObjectPtr;

constexpr char kFileManagerName[] = "org.freedesktop.FileManager1";
constexpr char kFileManagerPath[] = "/org/freedesktop/FileManager1";

Result<void> launch_default(GFile* folder) {
    GCharPtr uri(g_file_get_uri(folder));
    GError* raw = nullptr;
    if (g_app_info_launch_default_for_uri(uri.get(), nullptr, &raw)) return {};
    GErrorPtr error(raw);
    return Failure{error ? error->message : "the folder could not be opened"};
}

Result<void> launch_parent(GFile* item) {
    GObjectPtr<GFile> parent(g_file_get_parent(item));
    return launch_default(parent ? parent.get() : item);
}

using VariantPtr = std::unique_ptr<GVariant, decltype(&g_variant_unref)>;

VariantPtr bus_query(GDBusConnection* bus, const char* method, GVariant* parameters) {
    return VariantPtr(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr),
                      &g_variant_unref);
}

// Whether some program on the session bus answers for the file manager
// interface, now or once the bus starts it. Asking first keeps a desktop
// without one from waiting on a call nobody will answer.
bool file_manager_available(GDBusConnection* bus) {
    if (auto reply = bus_query(bus, "NameHasOwner", g_variant_new("(s)", kFileManagerName))) {
        gboolean has_owner = FALSE;
        g_variant_get(reply.get(), "(b)", &has_owner);
        if (has_owner) return true;
    }
    auto reply = bus_query(bus, "ListActivatableNames", nullptr);
    if (!reply) return false;
    GVariantIter* names = nullptr;
    g_variant_get(reply.get(), "(as)", &names);
    bool found = false;
    const char* name = nullptr;
    while (g_variant_iter_next(names, "&s", &name))
        if (std::string_view(name) == kFileManagerName) found = true;
    g_variant_iter_free(names);
    return found;
}

// The selection request is not waited for; if the file manager turns it
// down, the containing folder is opened instead.
void on_show_items_done(GObject* source, GAsyncResult* result, gpointer data) {
    GObjectPtr<GFile> item(G_FILE(data));
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
    GErrorPtr error(raw);
    if (reply != nullptr) {
        g_variant_unref(reply);
        return;
    }
    (void)launch_parent(item.get());
}

class DesktopFileManager final : public FileManager {
public:
    Result<void> open_folder(const std::filesystem::path& folder) override {
        GObjectPtr<GFile> file(g_file_new_for_path(folder.c_str()));
        return launch_default(file.get());
    }

    Result<void> show_item(const std::filesystem::path& item) override {
        GObjectPtr<GFile> file(g_file_new_for_path(item.c_str()));
        GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (!bus || !file_manager_available(bus.get())) return launch_parent(file.get());

        GCharPtr uri(g_file_get_uri(file.get()));
        const char* uris[] = {uri.get(), nullptr};
        g_dbus_connection_call(bus.get(), kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems",
                               g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                               &on_show_items_done, file.release());
        return {};
    }
};

}  // namespace

std::unique_ptr<FileManager> make_file_manager() { return std::make_unique<DesktopFileManager>(); }

}  // namespace vantorel::platform
