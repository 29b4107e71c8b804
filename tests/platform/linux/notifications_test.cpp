// Desktop notifications against a private session bus (the test runs under
// dbus-run-session, and under Xvfb where one is at hand): a fake
// org.freedesktop.Notifications records each Notify call and can send the
// signals a real service sends when the user clicks.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/notifications.hpp"

namespace vantorel::testing {
namespace {

using namespace std::chrono_literals;

// GDBus checks each incoming call against this description and answers a mismatch with an error
// itself. The eight input types therefore have to agree with the format string in on_method_call,
// which can then unpack without checks of its own.
constexpr char kInterface[] = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
  </interface>
</node>)";

// One Notify call as the service saw it. replaces_id is what the caller sent and answered_id what
// the service returned, so a test proves a replacement by comparing a later replaces_id with an
// earlier answered_id.
struct NotifyCall {
    std::string app_name;
    std::uint32_t replaces_id = 0;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::string desktop_entry;
    std::uint32_t answered_id = 0;
};

// Flags for RequestName: 0x1 lets a later owner take the name, and 0x2 takes it from an owner that
// allowed that.
constexpr guint32 kReplaceAnyEarlierFake = 0x3;

// The service, on a thread and connection of its own so that a slow answer
// holds up only itself.
class FakeNotificationService {
public:
    // Returns once the thread has either taken the name or given up, since started_ is set in both
    // cases. A test must therefore check ready() before it relies on the service.
    explicit FakeNotificationService(std::chrono::milliseconds delay = {}) : delay_(delay) {
        thread_ = std::thread([this] { serve(); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return started_; });
    }
    ~FakeNotificationService() {
        {
            // The thread clears loop_ under this lock before it drops its reference, so the quit
            // cannot reach a loop that is already freed.
            std::lock_guard lock(mutex_);
            if (loop_ != nullptr) g_main_loop_quit(loop_);
        }
        // The thread uses the members until its last line, so it has to end before they are
        // destroyed.
        thread_.join();
    }
    bool ready() const { return ready_; }

    std::vector<NotifyCall> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    // Sends a signal from the service's own connection, as the service would.
    void send(const char* signal, GVariant* parameters) {
        struct Signal {
            GDBusConnection* bus;
            const char* name;
            GVariant* parameters;
        };
        // g_variant_new returns a floating reference. Sinking it here gives the job a reference of
        // its own, which lasts until the service's thread has emitted the signal.
        auto job = std::make_unique<Signal>(Signal{bus_, signal, g_variant_ref_sink(parameters)});
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                const auto* job = static_cast<Signal*>(data);
                // The null destination makes this a broadcast, which reaches the connections that
                // subscribed to the signal.
                g_dbus_connection_emit_signal(job->bus, nullptr, "/org/freedesktop/Notifications",
                                              "org.freedesktop.Notifications", job->name, job->parameters, nullptr);
                return G_SOURCE_REMOVE;
            },
            job.release(),
            [](gpointer data) {
                // GLib calls this when the source is destroyed, so the job and its parameters are
                // released here and not in the callback above.
                std::unique_ptr<Signal> job(static_cast<Signal*>(data));
                g_variant_unref(job->parameters);
            });
    }

private:
    // Runs on the service's thread, one call at a time, so with a delay of 300 ms a second call
    // waits until the first has been answered.
    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeNotificationService*>(data);
        NotifyCall call;
        const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        GVariantIter* actions = nullptr;
        GVariant* hints = nullptr;
        gint32 timeout = 0;
        // The &s strings point into parameters and are copied below, while the iterator and the
        // hints are new references that this function has to release.
        g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &call.replaces_id, &icon, &summary, &body, &actions,
                      &hints, &timeout);
        call.app_name = app;
        call.summary = summary;
        call.body = body;
        const gchar* action = nullptr;
        while (g_variant_iter_next(actions, "&s", &action)) call.actions.emplace_back(action);
        g_variant_iter_free(actions);
        const gchar* entry = nullptr;
        if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) call.desktop_entry = entry;
        g_variant_unref(hints);
        // Sleeping before the lock is taken keeps calls() usable from the test while an answer is
        // pending.
        std::this_thread::sleep_for(self->delay_);
        std::lock_guard lock(self->mutex_);
        // A replacement keeps its id and anything else gets the next number. Three calls with
        // replaces_id 0, 0 and 1 are answered with 1, 2 and 1. Counting starts at 1 because 0 in a
        // request means that nothing is replaced.
        call.answered_id = call.replaces_id != 0 ? call.replaces_id : ++self->last_id_;
        // The answer and the record are made under one lock, so a call that shows up in calls()
        // has already been answered and its answered_id is final.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", call.answered_id));
        self->calls_.push_back(std::move(call));
    }

    void serve() {
        context_ = g_main_context_new();
        // GDBus delivers calls for an object to the context that was the thread default when the
        // object was registered. This has to come before the registration, or Notify would run in
        // the test's own main loop.
        g_main_context_push_thread_default(context_);
        guint registration = 0;
        if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            bus_ = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
        }
        if (bus_ != nullptr) {
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
            static const GDBusInterfaceVTable vtable{on_method_call, nullptr, nullptr, {}};
            // The object is registered before the name is requested, so a client that sees the
            // name taken finds the object already there.
            registration = g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications",
                                                             info->interfaces[0], &vtable, this, nullptr, nullptr);
            g_dbus_node_info_unref(info);
            GVariant* reply = g_dbus_connection_call_sync(
                bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.Notifications", kReplaceAnyEarlierFake), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            guint32 result = 0;
            if (reply != nullptr) {
                g_variant_get(reply, "(u)", &result);
                g_variant_unref(reply);
            }
            // A result of 1 means this connection owns the name now. A place in the queue behind
            // another owner gives another number and leaves the service not ready.
            ready_ = registration != 0 && result == 1;
        }
        GMainLoop* loop = g_main_loop_new(context_, FALSE);
        {
            // Setting loop_ and started_ together means that the constructor cannot return before
            // the destructor has a loop to quit.
            std::lock_guard lock(mutex_);
            loop_ = loop;
            started_ = true;
        }
        changed_.notify_all();
        // If the setup failed, the loop is skipped and the thread goes straight to the cleanup
        // below.
        if (ready_) g_main_loop_run(loop);
        {
            std::lock_guard lock(mutex_);
            loop_ = nullptr;
        }
        g_main_loop_unref(loop);
        // Runs what is still queued, such as a signal from send(), while the bus connection still
        // exists.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        if (bus_ != nullptr) {
            // The call waits for the bus to answer, so the name is free before the destructor
            // returns and the next test's service can take it.
            GVariant* released = g_dbus_connection_call_sync(
                bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                g_variant_new("(s)", "org.freedesktop.Notifications"), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                nullptr);
            if (released != nullptr) g_variant_unref(released);
            if (registration != 0) g_dbus_connection_unregister_object(bus_, registration);
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    std::chrono::milliseconds delay_;
    // Guards started_, loop_, last_id_ and calls_. ready_, context_ and bus_ are written before
    // started_ is set under the lock, so the test's thread can read them without it once the
    // constructor has returned.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool ready_ = false;
    std::uint32_t last_id_ = 0;
    std::vector<NotifyCall> calls_;
    GMainContext* context_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

// Keeps events in order of arrival. It has no lock, so it relies on emit being called on the
// thread that runs the test.
struct RecordingSink final : bridge::EventSink {
    std::vector<std::pair<std::string, nlohmann::json>> events;
    void emit(std::string_view name, nlohmann::json payload) override { events.emplace_back(name, std::move(payload)); }
};

// Runs the main loop until `done` holds or the time is up.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the first turn, so one that already holds returns at once
    // even with a short limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // FALSE keeps the turn from blocking when nothing is pending, so the deadline is still
        // checked. The short sleep below keeps the wait from using a whole processor.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The condition never holds, so the full span passes. Tests use it to show that something does not
// happen, where there is no event to wait for.
void pump_for(std::chrono::milliseconds span) { pump_until([] { return false; }, span); }

class NotificationsTest : public ::testing::Test {
protected:
    RecordingSink sink;
    GtkWindow* window = nullptr;
    std::unique_ptr<platform::Notifications> make() {
        // The window is looked up through the lambda on each request, so the object follows the
        // fixture's member, which stays null in tests that make no window.
        return platform::linux_backend::make_desktop_notifications({"Vantorel", "com.example.app"},
                                                                   [this] { return window; }, sink);
    }
};

TEST_F(NotificationsTest, NotifiesWithTitleBodyAndTheDefaultActionAndReplacesBySameId) {
    FakeNotificationService service;
    ASSERT_TRUE(service.ready());
    auto notifications = make();
    notifications->show({"task-1", "创作完成", "一只猫"});
    // Waiting after each show fixes the order of the calls, so the indexes below match the order
    // of the shows.
    ASSERT_TRUE(pump_until([&] { return service.calls().size() == 1; }));
    notifications->show({"task-2", "创作失败", "一只狗"});
    ASSERT_TRUE(pump_until([&] { return service.calls().size() == 2; }));
    notifications->show({"task-1", "3 项创作已完成", "..."});
    ASSERT_TRUE(pump_until([&] { return service.calls().size() == 3; }));

    const auto calls = service.calls();
    EXPECT_EQ(calls[0].app_name, "Vantorel");
    EXPECT_EQ(calls[0].summary, "创作完成");
    EXPECT_EQ(calls[0].body, "一只猫");
    EXPECT_EQ(calls[0].desktop_entry, "com.example.app");
    ASSERT_EQ(calls[0].actions.size(), 2u);
    EXPECT_EQ(calls[0].actions[0], "default");
    EXPECT_EQ(calls[0].replaces_id, 0u);
    EXPECT_EQ(calls[1].replaces_id, 0u);
    // The third show reuses task-1, so it has to carry the id answered to the first call and not
    // that of task-2, which came in between.
    EXPECT_EQ(calls[2].replaces_id, calls[0].answered_id);
    EXPECT_EQ(calls[2].summary, "3 项创作已完成");
}

TEST_F(NotificationsTest, ASecondShowBeforeTheFirstIsAnsweredStillReplacesIt) {
    FakeNotificationService service(300ms);
    ASSERT_TRUE(service.ready());
    auto notifications = make();
    const auto start = std::chrono::steady_clock::now();
    notifications->show({"task-1", "a", "b"});
    notifications->show({"task-1", "c", "d"});
    // The service takes 300 ms to answer, so two shows that return within 100 ms cannot have
    // waited for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms) << "show waited on the service";
    ASSERT_TRUE(pump_until([&] { return service.calls().size() == 2; }));
    const auto calls = service.calls();
    // The id to replace is unknown when the second show is made. It can only match if the second
    // call is held back until the first answer has arrived.
    EXPECT_EQ(calls[1].replaces_id, calls[0].answered_id);
    EXPECT_EQ(calls[1].summary, "c");
}

TEST_F(NotificationsTest, WithoutAServiceNothingIsShownAndALaterServiceIsUsed) {
    auto notifications = make();
    notifications->show({"task-1", "a", "b"});
    // Gives a failed call time to come back, so that an event wrongly made from the failure would
    // be seen.
    pump_for(300ms);
    EXPECT_TRUE(sink.events.empty());

    FakeNotificationService service;
    ASSERT_TRUE(service.ready());
    // The same object is used again after its first attempt found no service, so that failure must
    // not have switched it off for good.
    notifications->show({"task-2", "c", "d"});
    ASSERT_TRUE(pump_until([&] { return !service.calls().empty(); }));
    EXPECT_EQ(service.calls().back().summary, "c");
}

TEST_F(NotificationsTest, TheDefaultActionBringsTheWindowForwardAndReachesThePage) {
    const bool display = gtk_init_check(nullptr, nullptr);
    // The window is created but not shown, so that its becoming visible can be put down to the
    // click.
    if (display) window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    FakeNotificationService service;
    ASSERT_TRUE(service.ready());
    auto notifications = make();
    notifications->show({"task-1", "a", "b"});
    notifications->show({"task-2", "c", "d"});
    ASSERT_TRUE(pump_until([&] { return service.calls().size() == 2; }));
    const auto second = service.calls()[1].answered_id;

    // Another action, or a notification that is not ours, is not an activation.
    service.send("ActionInvoked", g_variant_new("(us)", second, "other"));
    // The fake has answered with 1 and 2 here, so second + 100 is 102, an id that it never gave
    // out.
    service.send("ActionInvoked", g_variant_new("(us)", second + 100, "default"));
    pump_for(200ms);
    EXPECT_TRUE(sink.events.empty());
    if (display) {
        EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window)));
    }

    service.send("ActionInvoked", g_variant_new("(us)", second, "default"));
    ASSERT_TRUE(pump_until([&] { return !sink.events.empty(); }));
    // Exactly one event shows that the two signals sent earlier did not arrive late as
    // activations.
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].first, "notification-activated");
    EXPECT_EQ(sink.events[0].second, nlohmann::json({{"id", "task-2"}}));
    if (display) {
        EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
        gtk_widget_destroy(GTK_WIDGET(window));
    } else {
        GTEST_LOG_(INFO) << "no display: the window part was not checked";
    }
}

// The X11 form of a token is a startup id; the window that comes forward for
// the click carries the one handed over for that notification.
std::string startup_id_of(GtkWindow* window) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    // A window that has not been realized has no surface yet, which reads here as no id.
    if (surface == nullptr) return {};
    GdkAtom type{};
    gint format = 0;
    gint length = 0;
    guchar* data = nullptr;
    if (!gdk_property_get(surface, gdk_atom_intern_static_string("_NET_STARTUP_ID"),
                          gdk_atom_intern_static_string("UTF8_STRING"), 0, 1024, FALSE, &type, &format, &length,
                          &data)) {
        return {};
    }
    // The text is built from the reported length, since that is what GDK gives as the size of the
    // data. The buffer is a copy that the caller has to free.
    std::string id(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    g_free(data);
    return id;
}

TEST_F(NotificationsTest, TheWindowComesForwardWithTheTokenHandedOverForTheClick) {
    // Asked by name: the X11 header's macros clash with the test framework's names.
    if (!gtk_init_check(nullptr, nullptr) ||
        std::string(G_OBJECT_TYPE_NAME(gdk_display_get_default())) != "GdkX11Display") {
        GTEST_SKIP() << "no X11 display";
    }
    // The window is open behind others, as it is when the user clicks.
    window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_widget_show(GTK_WIDGET(window));
    // The property is read from the window's surface, so the test goes on only once the window is
    // really on the display.
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    FakeNotificationService service;
    ASSERT_TRUE(service.ready());
    auto notifications = make();
    notifications->show({"task-1", "a", "b"});
    notifications->show({"task-2", "c", "d"});
    ASSERT_TRUE(pump_until([&] { return service.calls().size() == 2; }));
    // Starting from an empty id proves that the value found at the end came from the click.
    EXPECT_EQ(startup_id_of(window), "");
    const auto first = service.calls()[0].answered_id;
    const auto second = service.calls()[1].answered_id;

    // The token arrives first, as the service sends it; one for another
    // notification is not this click's.
    service.send("ActivationToken", g_variant_new("(us)", first, "other_TIME1111"));
    service.send("ActivationToken", g_variant_new("(us)", second, "click_TIME5678"));
    service.send("ActionInvoked", g_variant_new("(us)", second, "default"));
    ASSERT_TRUE(pump_until([&] { return !sink.events.empty(); }));
    // The event may be recorded before the property can be read, so this waits a little longer.
    // Its result is dropped because the check below reports the id actually found.
    pump_until([&] { return startup_id_of(window) == "click_TIME5678"; }, 2s);
    EXPECT_EQ(startup_id_of(window), "click_TIME5678");
    gtk_widget_destroy(GTK_WIDGET(window));
}

TEST_F(NotificationsTest, AClosedNotificationIsShownAnewNotReplaced) {
    FakeNotificationService service;
    ASSERT_TRUE(service.ready());
    auto notifications = make();
    notifications->show({"task-1", "a", "b"});
    ASSERT_TRUE(pump_until([&] { return service.calls().size() == 1; }));
    service.send("NotificationClosed", g_variant_new("(uu)", service.calls()[0].answered_id, 2u));
    // A close leaves nothing for the test to wait on, so it allows a fixed time for the signal to
    // be handled before the next show.
    pump_for(200ms);
    notifications->show({"task-1", "c", "d"});
    ASSERT_TRUE(pump_until([&] { return service.calls().size() == 2; }));
    // The id is the same task-1 as before, so 0 here shows that the closed notification's number
    // was forgotten.
    EXPECT_EQ(service.calls()[1].replaces_id, 0u);
}

}  // namespace
}  // namespace vantorel::testing
