// The file-manager backend against a private session bus (the test runs
// under dbus-run-session): a fake org.freedesktop.FileManager1 records what
// it is asked to show, and a desktop file stands in for the default folder
// handler.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "host_fixture.hpp"
#include "platform/file_manager.hpp"

namespace vantorel::testing {
namespace {

// The argument types here must agree with the format string in on_method_call: an array of strings
// followed by one string.
constexpr char kInterface[] = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
  </interface>
</node>)";

struct Recorded {
    std::vector<std::string> uris;
    bool called = false;
};

// Runs for calls to the registered object. The data pointer is the Recorded that was handed over
// at registration, so results go straight into the fake's own member.
void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* recorded = static_cast<Recorded*>(data);
    if (std::string_view(method) == "ShowItems") {
        GVariantIter* uris = nullptr;
        const gchar* startup = nullptr;
        // The iterator is newly allocated and has to be freed, whereas &s only borrows the string
        // from parameters, so startup and each uri must not be freed or used after the call.
        g_variant_get(parameters, "(as&s)", &uris, &startup);
        const gchar* uri = nullptr;
        while (g_variant_iter_next(uris, "&s", &uri)) recorded->uris.emplace_back(uri);
        g_variant_iter_free(uris);
        recorded->called = true;
    }
    // Replies with an empty result whatever the method was. An invocation must be answered, or the
    // caller would wait until its timeout.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Registers the fake and owns its name for the life of the object.
class FakeFileManager {
public:
    // Registers the object before asking for the name, so a client that sees the name also finds
    // an object behind it. If there is no bus, the fields keep their null and zero values and
    // ready() reports false.
    FakeFileManager() {
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (bus_ == nullptr) return;
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
        static const GDBusInterfaceVTable vtable{on_method_call, nullptr, nullptr, {}};
        registration_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1", info->interfaces[0],
                                                          &vtable, &recorded_, nullptr, nullptr);
        // The registration holds its own reference to the interface description, so the parsed
        // node can be released at once.
        g_dbus_node_info_unref(info);
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            nullptr);
        if (reply != nullptr) g_variant_unref(reply);
    }
    // Undoes the constructor's steps. The session connection is shared within the process and may
    // outlive this object, so the name has to be given up explicitly; otherwise a later test could
    // still find a file manager on the bus.
    ~FakeFileManager() {
        if (bus_ == nullptr) return;
        g_dbus_connection_unregister_object(bus_, registration_);
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
            g_variant_new("(s)", "org.freedesktop.FileManager1"), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            nullptr);
        if (reply != nullptr) g_variant_unref(reply);
        g_object_unref(bus_);
    }
    // GDBus returns 0 as the registration id when registering fails.
    bool ready() const { return bus_ != nullptr && registration_ != 0; }

    // Serves the bus until the request has arrived.
    const Recorded& wait() {
        while (!recorded_.called) g_main_context_iteration(nullptr, TRUE);
        return recorded_;
    }

private:
    GDBusConnection* bus_ = nullptr;
    guint registration_ = 0;
    // Its address is given to GDBus in the constructor, so the fake has to stay where it was built
    // until the destructor unregisters it.
    Recorded recorded_;
};

// Builds the expected URI with GIO, which percent-encodes the path. Both the string and the GFile
// belong to the caller, hence the copy before they are released.
std::string uri_of(const fs::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    std::string out(uri);
    g_free(uri);
    g_object_unref(file);
    return out;
}

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so a machine without a session
        // bus reports a skip and not a failure.
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "needs a session bus";
        // Default handlers come only from this folder, never from the machine.
        setenv("XDG_DATA_HOME", (root_.path() / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root_.path() / "none").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root_.path() / "none").c_str(), 1);
    }

    // Two files are needed: the desktop entry declares that it can open folders, and mimeapps.list
    // makes it the default. Its command is true, which exits successfully without opening a
    // window.
    void install_folder_handler() {
        write_text(root_.path() / "data" / "applications" / "folder-viewer.desktop",
                   "[Desktop Entry]\nType=Application\nName=Folder viewer\nExec=true %u\nMimeType=inode/directory;\n");
        write_text(root_.path() / "config" / "mimeapps.list",
                   "[Default Applications]\ninode/directory=folder-viewer.desktop\n");
    }

    TemporaryDirectory root_;
};

TEST_F(Desktop, ShowItemAsksTheFileManagerWithTheItemsUri) {
    FakeFileManager fake;
    ASSERT_TRUE(fake.ready());
    // The name mixes UTF-8 bytes outside ASCII, spaces and shell characters, so the URI matches
    // only if all of them are encoded properly.
    const fs::path item = root_.path() / "\xe7\xbb\x93\xe6\x9e\x9c 1; $(touch pwned).png";
    write_text(item, "x");
    ASSERT_TRUE(platform::make_file_manager()->show_item(item).ok());
    // The fake's callback is dispatched through this thread's main context, so the record may
    // still be empty when show_item returns; wait() iterates the context until it is filled.
    EXPECT_EQ(fake.wait().uris, std::vector<std::string>{uri_of(item)});
    EXPECT_FALSE(fs::exists(root_.path() / "pwned"));
}

TEST_F(Desktop, FoldersOpenWithTheDefaultHandler) {
    install_folder_handler();
    const auto manager = platform::make_file_manager();
    EXPECT_TRUE(manager->open_folder(root_.path()).ok());
    // Without a file manager on the bus an item falls back to its folder.
    EXPECT_TRUE(manager->show_item(root_.path() / "missing.png").ok());
}

TEST_F(Desktop, NoHandlerIsAnErrorText) {
    // This test installs no handler, so the lookup in the fixture's own folders finds nothing.
    const auto opened = platform::make_file_manager()->open_folder(root_.path());
    ASSERT_FALSE(opened.ok());
    EXPECT_FALSE(opened.error().empty());
}

}  // namespace
}  // namespace vantorel::testing
