#include "platform/linux/portal.hpp"

#include <cstring>
#include <memory>

#include "platform/linux/gobject.hpp"

namespace vantorel::platform::linux_backend {
namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kUsePortal[] = "GTK_USE_PORTAL";
// Start-up waits on this at most twice; a bus that takes longer is not one
// to hand the dialogs to.
constexpr std::chrono::milliseconds kStartupTimeout{500};

struct GVariantUnref {
    void operator()(GVariant* value) const noexcept {
        if (value != nullptr) g_variant_unref(value);
    }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

GVariantPtr ask_bus(GDBusConnection* bus, const char* method, GVariant* arguments, const char* reply_type,
                    std::chrono::milliseconds timeout) {
    return GVariantPtr(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", method, arguments,
                                                   G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                   static_cast<gint>(timeout.count()), nullptr, nullptr));
}

}  // namespace

bool desktop_portal_answers(GDBusConnection* bus, std::chrono::milliseconds timeout) {
    if (bus == nullptr) return false;
    auto owned = ask_bus(bus, "NameHasOwner", g_variant_new("(s)", kPortalName), "(b)", timeout);
    if (!owned) return false;
    gboolean has_owner = FALSE;
    g_variant_get(owned.get(), "(b)", &has_owner);
    if (!has_owner) return false;
    // A portal without a file-chooser back end would turn every dialog into
    // a silent cancel: only one that offers the interface gets the dialogs.
    GVariantPtr version(g_dbus_connection_call_sync(
        bus, kPortalName, "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.portal.FileChooser", "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(timeout.count()), nullptr, nullptr));
    return version != nullptr;
}

bool prefer_portal_dialogs() {
    if (const gchar* chosen = g_getenv(kUsePortal)) return std::strcmp(chosen, "1") == 0;
    // GTK later shares this connection; it is not opened twice.
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!desktop_portal_answers(bus.get(), kStartupTimeout)) return false;
    // GTK reads the variable when it first shows a dialog. Programs started
    // from here inherit it: the web process shows no file dialog, and a
    // desktop with a portal is where the others would use it as well.
    g_setenv(kUsePortal, "1", TRUE);
    return true;
}

}  // namespace vantorel::platform::linux_backend
