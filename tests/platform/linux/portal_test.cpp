// File dialogs through the desktop's portal, against a private session bus
// (the test runs under dbus-run-session, and under Xvfb where one is at
// hand): a stand-in portal records each OpenFile call and answers it with a
// chosen file, as the real portal does once the user picks one.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/desktop_identity.hpp"
#include "platform/linux/dialogs.hpp"
#include "platform/linux/portal.hpp"
#include "support/temporary_directory.hpp"

namespace vantorel::testing {
namespace {

using namespace std::chrono_literals;
using platform::linux_backend::desktop_portal_answers;
using platform::linux_backend::prefer_portal_dialogs;

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
// The dialog test expects this URI back as the path /tmp/x, so the two must change together.
constexpr char kChosenUri[] = "file:///tmp/x";

// GDBus checks incoming calls against this description: OpenFile must arrive as (ssa{sv}) and is
// answered with an object path. The version property is served by on_get_property.
constexpr char kInterface[] = R"(
<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

// What the test inspects of one call. The strings are copies, since the message they came from
// does not outlive the handler.
struct OpenFileCall {
    std::string parent_window;
    std::string title;
    // Stays false when the caller leaves the option out.
    bool modal = false;
};

// DBUS_NAME_FLAG_ALLOW_REPLACEMENT | DBUS_NAME_FLAG_REPLACE_EXISTING
constexpr guint32 kReplaceAnyEarlier = 0x3;

// The portal, on a thread and connection of its own: the dialog code waits
// for its answer in a nested main loop on the test's thread.
class StandInPortal {
public:
    // Without a file chooser it only owns the portal's name, as a portal
    // with no back end for it does.
    explicit StandInPortal(bool with_file_chooser = true) : with_file_chooser_(with_file_chooser) {
        // Started in the constructor's body, when the mutex, the condition and the flags that
        // serve() uses are already initialised.
        thread_ = std::thread([this] { serve(); });
        std::unique_lock lock(mutex_);
        // serve() sets started_ whether or not it got the bus and the name, so this wait also ends
        // after a failed set-up; ready() then tells the two apart.
        changed_.wait(lock, [this] { return started_; });
    }
    ~StandInPortal() {
        {
            // Holding the lock keeps serve() from clearing and releasing the loop between the null
            // check and the quit.
            std::lock_guard lock(mutex_);
            if (loop_ != nullptr) g_main_loop_quit(loop_);
        }
        // The thread uses this object's members, so it must have ended before they are destroyed.
        thread_.join();
    }
    StandInPortal(const StandInPortal&) = delete;
    StandInPortal& operator=(const StandInPortal&) = delete;

    // Needs no lock: serve() last writes ready_ before it sets started_ under the mutex, and the
    // constructor has waited for that.
    bool ready() const { return ready_; }
    // Returns a copy made under the lock, because the serving thread may still be appending.
    std::vector<OpenFileCall> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // Runs on the serving thread, whose context was the thread default when the object was
    // registered. The object itself arrives through `data`.
    static void on_method_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar*,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StandInPortal*>(data);
        const gchar *parent = nullptr, *title = nullptr;
        GVariant* options = nullptr;
        // The two strings are borrowed from `parameters`, while `options` comes with a reference
        // of its own that is released below.
        g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
        OpenFileCall call{parent, title, false};
        gboolean modal = FALSE;
        if (g_variant_lookup(options, "modal", "b", &modal)) call.modal = modal;
        // The token is borrowed from `options`, so it is copied before that is released. A caller
        // that sends none gets "t".
        const gchar* token = nullptr;
        std::string token_text = "t";
        if (g_variant_lookup(options, "handle_token", "&s", &token)) token_text = token;
        g_variant_unref(options);

        // Where the caller listens for the answer: its unique name without
        // the colon and with its dots as underscores, then its token.
        std::string caller = sender + 1;
        // A caller named ":1.42" has become "1.42" by now and turns into "1_42"; with the token
        // "abc" the request path ends in "/1_42/abc".
        for (char& c : caller) {
            if (c == '.') c = '_';
        }
        const std::string request = "/org/freedesktop/portal/desktop/request/" + caller + "/" + token_text;
        // The method returns only the request's path; the chosen file follows in the Response
        // signal. This call also uses up the invocation, which must not be touched afterwards.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));

        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
        const gchar* uris[] = {kChosenUri, nullptr};
        g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, -1));
        // Sent to the caller alone, from the path just returned to it. Response code 0 goes with
        // the list of URIs, and ending the builder here hands its contents to the message.
        g_dbus_connection_emit_signal(bus, sender, request.c_str(), "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(u@a{sv})", 0u, g_variant_builder_end(&results)), nullptr);
        std::lock_guard lock(self->mutex_);
        self->calls_.push_back(std::move(call));
    }

    // The interface declares a single property, so there is no need to look at the name. The value
    // must be a uint32 to match the declared type "u".
    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                     GError**, gpointer) {
        return g_variant_new_uint32(3);
    }

    // The thread's whole life: connect, register the object, take the name, report to the
    // constructor, serve until told to quit, then undo it all in the same thread.
    void serve() {
        context_ = g_main_context_new();
        // GDBus delivers method calls to the context that is the thread default at registration,
        // so this must come before the object is registered.
        g_main_context_push_thread_default(context_);
        GDBusConnection* bus = nullptr;
        guint registration = 0;
        // Without an address there is no bus, ready_ stays false, and the loop below is never run.
        if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            // A connection apart from the shared one that session_bus() returns, so portal and
            // caller have different unique names and this one can be closed without harm to the
            // other. The message-bus flag makes it register with the bus and get its name.
            bus = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
        }
        if (bus != nullptr) {
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
            static const GDBusInterfaceVTable vtable{on_method_call, on_get_property, nullptr, {}};
            // Without the object the name is still taken below, but calls to the file chooser's
            // path find nothing there.
            if (with_file_chooser_) {
                registration = g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop",
                                                                 info->interfaces[0], &vtable, this, nullptr, nullptr);
            }
            // The registration holds its own reference to the interface description, so the parsed
            // tree can go.
            g_dbus_node_info_unref(info);
            // The name is requested after the object is in place, so nobody who sees the name can
            // find the object still missing.
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", kPortalName, kReplaceAnyEarlier), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            guint32 result = 0;
            if (reply != nullptr) {
                g_variant_get(reply, "(u)", &result);
                g_variant_unref(reply);
            }
            // The bus answers 1 when the caller became the name's primary owner; waiting in the
            // queue does not count. A registration id of 0 is a failure only if a file chooser was
            // asked for.
            ready_ = (registration != 0 || !with_file_chooser_) && result == 1;
        }
        GMainLoop* loop = g_main_loop_new(context_, FALSE);
        {
            // Both fields change under the mutex, so the constructor cannot miss the wake-up
            // between testing started_ and going to sleep.
            std::lock_guard lock(mutex_);
            loop_ = loop;
            started_ = true;
        }
        changed_.notify_all();
        // Blocks until the destructor quits the loop; after a failed set-up it goes straight on to
        // the clean-up.
        if (ready_) g_main_loop_run(loop);
        {
            // Cleared before the loop is released, so the destructor sees either a live loop or
            // null.
            std::lock_guard lock(mutex_);
            loop_ = nullptr;
        }
        g_main_loop_unref(loop);
        if (bus != nullptr) {
            // Waits for the bus to confirm. The destructor joins this thread, so once it returns
            // the name is free, and a later case that expects no portal does not find this one.
            GVariant* released = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                g_variant_new("(s)", kPortalName), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (released != nullptr) g_variant_unref(released);
            if (registration != 0) g_dbus_connection_unregister_object(bus, registration);
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        // Runs what the clean-up left queued on the context, without blocking, until nothing more
        // is ready.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        // Undoes the push above and has to happen on the same thread.
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    const bool with_file_chooser_;
    // Guards loop_, started_ and calls_, which the test's thread and the serving thread share.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool ready_ = false;
    std::vector<OpenFileCall> calls_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

// The caller's side of the bus, opened once and kept for the whole run. A failure is remembered as
// null too, hence the assertion in the first case.
GDBusConnection* session_bus() {
    static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return bus;
}

// A bus of the test's own whose services directory offers the portal: the
// name has no owner, but the bus would start it on the first call.
class BusThatCanStartThePortal {
public:
    // On a failure it returns early and leaves bus_ null, which the test asserts against; the
    // destructor copes with whichever parts exist.
    BusThatCanStartThePortal() {
        const auto services = directory_.path() / "services";
        std::filesystem::create_directories(services);
        // Makes the name startable. The command would exit at once without taking the name. The
        // temporary stream closes at the end of the statement, so the file is complete before the
        // daemon reads it.
        std::ofstream(services / "portal.service")
            << "[D-BUS Service]\nName=" << kPortalName << "\nExec=/bin/false\n";
        const auto config = directory_.path() / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:tmpdir=" << directory_.path().string()
                              << "</listen><servicedir>" << services.string()
                              << "</servicedir><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        const std::string config_option = "--config-file=" + config.string();
        // With --nofork the daemon stays the direct child, so the destructor's kill reaches it;
        // its address goes to descriptor 1, which is the pipe read below.
        daemon_ = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr, "dbus-daemon", "--nofork",
                                   "--print-address=1", config_option.c_str(), nullptr);
        if (daemon_ == nullptr) return;
        GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_));
        // Blocks until the daemon has printed its address, and gives null if it exits without
        // printing one.
        gchar* address = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
        g_object_unref(out);
        if (address == nullptr) return;
        bus_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
    }
    ~BusThatCanStartThePortal() {
        if (bus_ != nullptr) {
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        if (daemon_ != nullptr) {
            // This only sends the kill; the wait after it makes sure the daemon is gone before
            // directory_ is destroyed, which happens after this body.
            g_subprocess_force_exit(daemon_);
            g_subprocess_wait(daemon_, nullptr, nullptr);
            g_object_unref(daemon_);
        }
    }
    BusThatCanStartThePortal(const BusThatCanStartThePortal&) = delete;
    BusThatCanStartThePortal& operator=(const BusThatCanStartThePortal&) = delete;

    GDBusConnection* bus() const { return bus_; }

private:
    TemporaryDirectory directory_;
    GSubprocess* daemon_ = nullptr;
    GDBusConnection* bus_ = nullptr;
};

// Sets or clears GTK_USE_PORTAL for one case and puts back what was there.
class PortalChoice {
public:
    // An empty optional clears the variable, which differs from setting it to an empty string.
    explicit PortalChoice(std::optional<std::string> value) {
        // Copied at once, because the pointer may not survive the change of the variable. saved_
        // stays empty if the variable was not set.
        if (const gchar* was = g_getenv("GTK_USE_PORTAL")) saved_ = was;
        if (value) {
            g_setenv("GTK_USE_PORTAL", value->c_str(), TRUE);
        } else {
            g_unsetenv("GTK_USE_PORTAL");
        }
    }
    // Runs as well when a failed ASSERT leaves the test early, so later cases do not inherit the
    // value.
    ~PortalChoice() {
        if (saved_) {
            g_setenv("GTK_USE_PORTAL", saved_->c_str(), TRUE);
        } else {
            g_unsetenv("GTK_USE_PORTAL");
        }
    }
    PortalChoice(const PortalChoice&) = delete;
    PortalChoice& operator=(const PortalChoice&) = delete;

private:
    std::optional<std::string> saved_;
};

// Keeps "not set" apart from "set to an empty string".
std::optional<std::string> use_portal() {
    const gchar* value = g_getenv("GTK_USE_PORTAL");
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

TEST(PortalPresence, NoPortalOnTheBus) {
    // A null bus also counts as no portal, so without this check the case could pass for the wrong
    // reason.
    ASSERT_NE(session_bus(), nullptr);
    EXPECT_FALSE(desktop_portal_answers(session_bus(), 500ms));
}

TEST(PortalPresence, ARunningPortalWithAFileChooser) {
    StandInPortal portal;
    ASSERT_TRUE(portal.ready());
    EXPECT_TRUE(desktop_portal_answers(session_bus(), 500ms));
}

// An owner of the name is not enough: this one has no object that offers the file chooser.
TEST(PortalPresence, ARunningPortalWithoutAFileChooserKeepsGtksDialog) {
    StandInPortal portal(false);
    ASSERT_TRUE(portal.ready());
    EXPECT_FALSE(desktop_portal_answers(session_bus(), 500ms));
}

TEST(PortalPresence, APortalThatIsNotRunningIsNotStartedForIt) {
    BusThatCanStartThePortal bus;
    ASSERT_NE(bus.bus(), nullptr);
    EXPECT_FALSE(desktop_portal_answers(bus.bus(), 500ms));
}

TEST(PortalPresence, NoBusIsNoPortal) { EXPECT_FALSE(desktop_portal_answers(nullptr, 500ms)); }

// What start-up decides, and leaves for GTK and the programs started later.
TEST(PortalChoiceAtStartUp, FollowsThePortalUnlessTheUserChose) {
    // expect_portal is what prefer_portal_dialogs returns, and expect_variable is what
    // GTK_USE_PORTAL holds afterwards.
    struct Case {
        const char* name;
        bool portal_running;
        std::optional<std::string> user_choice;
        bool expect_portal;
        std::optional<std::string> expect_variable;
    };
    // In the second row the variable starts unset with a portal running, so the answer is true and
    // "1" is left behind. In the third the user's "0" wins over the running portal and stays as it
    // was.
    const Case cases[] = {
        {"no portal, no choice", false, std::nullopt, false, std::nullopt},
        {"portal, no choice", true, std::nullopt, true, "1"},
        {"portal, user chose GTK's own", true, "0", false, "0"},
        {"no portal, user chose the portal", false, "1", true, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both guards live for one row: the portal goes first, then the variable is put back, so
        // the rows do not affect one another.
        PortalChoice choice(c.user_choice);
        std::optional<StandInPortal> portal;
        if (c.portal_running) {
            portal.emplace();
            ASSERT_TRUE(portal->ready());
        }
        EXPECT_EQ(prefer_portal_dialogs(), c.expect_portal);
        EXPECT_EQ(use_portal(), c.expect_variable);
    }
}

#ifdef GDK_WINDOWING_X11
// GTK's own dialog, shown when the portal is not used, would wait for a user
// forever; closing it turns the wait into a failed case.
gboolean close_other_windows(gpointer main_window) {
    // The list belongs to the caller but the windows in it do not, so only the list is freed.
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        if (item->data != main_window && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            gtk_window_close(GTK_WINDOW(item->data));
    }
    g_list_free(windows);
    // Keeps the timer going, so a dialog that opens after one tick is closed by a later one.
    return G_SOURCE_CONTINUE;
}

TEST(PortalDialogs, OpenFileGoesToThePortalWithTheMainWindowAsParent) {
    if (g_getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    PortalChoice unset(std::nullopt);
    StandInPortal portal;
    ASSERT_TRUE(portal.ready());
    // As the host starts: the choice first, then the display.
    ASSERT_TRUE(prefer_portal_dialogs());
    ASSERT_TRUE(platform::linux_backend::open_display_as("org.example.PortalTest"));
    // The parent is checked in its "x11:" form, which needs an X11 window id.
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) GTEST_SKIP() << "not an X11 display";

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Showing the window realizes it; before that it has no X window whose id could be passed or
    // compared.
    gtk_widget_show(window);
    auto main_view = std::make_shared<platform::linux_backend::MainView>();
    main_view->attach(GTK_WINDOW(window), nullptr, "app://test");
    // Fires from the main loop that open_file runs while it waits, so it works although this
    // thread is blocked in that call.
    const guint watchdog = g_timeout_add_seconds(10, close_other_windows, window);

    auto dialogs = platform::linux_backend::make_file_dialogs(main_view);
    const auto answer = dialogs->open_file({"打开文件", {}});
    // The timer holds the window's pointer, so it is removed before the window is destroyed.
    g_source_remove(watchdog);

    // Two layers: the result must be a success, and the optional inside it must hold the chosen
    // path.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer.value(), std::optional<std::filesystem::path>("/tmp/x"));
    const auto calls = portal.calls();
    // An ASSERT, because the lines below index the first call.
    ASSERT_EQ(calls.size(), 1u);
    // Ample room: "x11:", at most 16 hex digits of a 64-bit value and the closing null make 21
    // characters.
    char expected_parent[64];
    // The id is in lower-case hex without a prefix: 0x2a00003 gives "x11:2a00003".
    g_snprintf(expected_parent, sizeof expected_parent, "x11:%lx",
               static_cast<unsigned long>(gdk_x11_window_get_xid(gtk_widget_get_window(window))));
    EXPECT_EQ(calls[0].parent_window, expected_parent);
    EXPECT_EQ(calls[0].title, "打开文件");
    EXPECT_TRUE(calls[0].modal);
    gtk_widget_destroy(window);
}
#endif

}  // namespace
}  // namespace vantorel::testing
