#include "platform/linux/file_manager.hpp"

#include <gio/gio.h>

#include <memory>
#include <string_view>

#include "platform/linux/gobject.hpp"

namespace vantorel::platform::linux_backend {
namespace {

constexpr char kFileManagerName[] = "org.freedesktop.FileManager1";
constexpr char kFileManagerPath[] = "/org/freedesktop/FileManager1";
// The bus daemon answers its own queries at once; a bus that does not is
// taken for one without a file manager.
constexpr int kBusQueryTimeoutMs = 2000;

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

// One request to show an item, carried from one asynchronous step to the
// next. Whether some program on the session bus answers for the file manager
// interface, now or once the bus starts it, is asked first, so that a desktop
// without one does not wait on a call nobody will answer.
struct Reveal {
    GObjectPtr<GFile> item;
    FileManager::Done done;
    GObjectPtr<GDBusConnection> bus;

    // Each step takes the request back from the callback's pointer.
    static Reveal* hand_over(std::unique_ptr<Reveal> reveal) { return reveal.release(); }
    static std::unique_ptr<Reveal> take_back(gpointer data) { return std::unique_ptr<Reveal>(static_cast<Reveal*>(data)); }

    void open_folder_instead() { done(launch_parent(item.get())); }

    void query_bus(const char* method, GVariant* parameters, GAsyncReadyCallback next,
                   std::unique_ptr<Reveal> self) {
        g_dbus_connection_call(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, kBusQueryTimeoutMs, nullptr, next,
                               hand_over(std::move(self)));
    }

    // The selection request is not waited for: the answer is given once it is
    // sent, and if the file manager turns it down, the containing folder is
    // opened instead.
    void show_items() {
        GCharPtr uri(g_file_get_uri(item.get()));
        const char* uris[] = {uri.get(), nullptr};
        g_dbus_connection_call(bus.get(), kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems",
                               g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                               &on_show_items_done, g_object_ref(item.get()));
        done({});
    }

    static VariantPtr finish(GObject* source, GAsyncResult* result) {
        GError* raw = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
        GErrorPtr error(raw);
        return VariantPtr(reply, &g_variant_unref);
    }

    static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
        auto self = take_back(data);
        GError* raw = nullptr;
        self->bus.reset(g_bus_get_finish(result, &raw));
        GErrorPtr error(raw);
        if (!self->bus) return self->open_folder_instead();
        Reveal& reveal = *self;
        reveal.query_bus("NameHasOwner", g_variant_new("(s)", kFileManagerName), &on_has_owner, std::move(self));
    }

    static void on_has_owner(GObject* source, GAsyncResult* result, gpointer data) {
        auto self = take_back(data);
        gboolean has_owner = FALSE;
        if (auto reply = finish(source, result)) g_variant_get(reply.get(), "(b)", &has_owner);
        if (has_owner) return self->show_items();
        Reveal& reveal = *self;
        reveal.query_bus("ListActivatableNames", nullptr, &on_activatable, std::move(self));
    }

    static void on_activatable(GObject* source, GAsyncResult* result, gpointer data) {
        auto self = take_back(data);
        bool found = false;
        if (auto reply = finish(source, result)) {
            GVariantIter* names = nullptr;
            g_variant_get(reply.get(), "(as)", &names);
            const char* name = nullptr;
            while (g_variant_iter_next(names, "&s", &name))
                if (std::string_view(name) == kFileManagerName) found = true;
            g_variant_iter_free(names);
        }
        if (found) return self->show_items();
        self->open_folder_instead();
    }

    static void on_show_items_done(GObject* source, GAsyncResult* result, gpointer data) {
        GObjectPtr<GFile> item(G_FILE(data));
        if (finish(source, result)) return;
        (void)launch_parent(item.get());
    }
};

class DesktopFileManager final : public FileManager {
public:
    Result<void> open_folder(const std::filesystem::path& folder) override {
        GObjectPtr<GFile> file(g_file_new_for_path(folder.c_str()));
        return launch_default(file.get());
    }

    void show_item(const std::filesystem::path& item, Done done) override {
        auto reveal = std::make_unique<Reveal>();
        reveal->item.reset(g_file_new_for_path(item.c_str()));
        reveal->done = std::move(done);
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, &Reveal::on_bus, Reveal::hand_over(std::move(reveal)));
    }
};

}  // namespace

std::unique_ptr<FileManager> make_file_manager() { return std::make_unique<DesktopFileManager>(); }

}  // namespace vantorel::platform::linux_backend
