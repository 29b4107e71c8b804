// The file-manager backend against a private session bus (the test runs
// under dbus-run-session): a fake org.freedesktop.FileManager1 records what
// it is asked to show, and a desktop file stands in for the default folder
// handler. The main loop must keep running whatever the file manager does.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/linux/file_manager.hpp"
#include "support/temporary_directory.hpp"

namespace vantorel::testing {
namespace {

// Drives the file-manager backend from the test's main loop while a fake service answers on the
// session bus from its own thread. The fake's constructor returns once its thread has tried to
// claim the bus name, so a test checks ready() before it calls the backend. reveal() then runs the
// default main context, timing the answer and the gaps between timer ticks, and wait() hands over
// what the fake received. The tests without a fake rely on the name being free and on the folder
// handlers that the fixture's own XDG folders provide.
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

// DBUS_NAME_FLAG_ALLOW_REPLACEMENT | DBUS_NAME_FLAG_REPLACE_EXISTING
constexpr guint32 kReplaceAnyEarlierFake = 0x3;

// A file manager on the test's private session bus, served from a thread of
// its own with its own connection, so that it can take its time answering
// without holding up the main loop of the code under test, which would only
// wait if that code waited on it.
class FakeFileManager {
public:
    // Blocks until serve() has finished its bus setup, whether it worked or not, so ready() has
    // its final value when the constructor returns.
    explicit FakeFileManager(std::chrono::milliseconds delay = {}) : delay_(delay) {
        thread_ = std::thread([this] { serve(); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return started_; });
    }
    ~FakeFileManager() {
        {
            // Guards loop_ against serve() clearing it at the same moment. The inner scope lets go
            // of the lock before the join, because serve() takes it again on its way out and would
            // otherwise wait forever.
            std::lock_guard lock(mutex_);
            if (loop_ != nullptr) g_main_loop_quit(loop_);
        }
        thread_.join();
    }
    // Needs no lock: ready_ is written before started_ is set under the mutex, the constructor
    // waits for started_, and nothing writes ready_ afterwards.
    bool ready() const { return ready_; }

    // Waits until the request has arrived and been answered.
    std::optional<Recorded> wait(std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        // The predicate also covers a request answered before this call. answered_ is not reset,
        // so a later wait returns at once with the latest record.
        if (!changed_.wait_for(lock, limit, [this] { return answered_; })) return std::nullopt;
        return recorded_;
    }

private:
    // Runs on the fake's thread, inside the loop that serve() runs.
    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeFileManager*>(data);
        Recorded recorded;
        if (std::string_view(method) == "ShowItems") {
            GVariantIter* uris = nullptr;
            const gchar* startup = nullptr;
            // The format allocates the iterator, which has to be freed, while &s lends a pointer
            // into the parameters, which must not be.
            g_variant_get(parameters, "(as&s)", &uris, &startup);
            const gchar* uri = nullptr;
            while (g_variant_iter_next(uris, "&s", &uri)) recorded.uris.emplace_back(uri);
            g_variant_iter_free(uris);
            recorded.called = true;
        }
        // Holds up this thread alone. The mutex is not held yet, so a test can still enter wait()
        // and time out there.
        std::this_thread::sleep_for(self->delay_);
        // A null value sends an empty reply, which fits a method declared without out arguments.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // Published after the reply, so a test that wakes from wait() knows the answer has already
        // been handed to the connection.
        std::lock_guard lock(self->mutex_);
        self->recorded_ = std::move(recorded);
        self->answered_ = true;
        self->changed_.notify_all();
    }

    void serve() {
        GMainContext* context = g_main_context_new();
        // Must come before the object is registered: GDBus delivers method calls to the context
        // that is the thread's default at registration. Without it they would land in the global
        // context that reveal() iterates, and the delay would stall the loop being measured.
        g_main_context_push_thread_default(context);
        GDBusConnection* bus = nullptr;
        guint registration = 0;
        if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            // A private connection, since g_bus_get_sync would return the one shared by the whole
            // process, including the code under test.
            bus = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
        }
        if (bus != nullptr) {
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
            static const GDBusInterfaceVTable vtable{on_method_call, nullptr, nullptr, {}};
            registration = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0],
                                                             &vtable, this, nullptr, nullptr);
            // The registration keeps its own reference to the interface description.
            g_dbus_node_info_unref(info);
            // The name is requested after the object is registered, so a caller that finds the
            // name also finds the object behind it.
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.FileManager1", kReplaceAnyEarlierFake), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            guint32 result = 0;
            if (reply != nullptr) {
                g_variant_get(reply, "(u)", &result);
                g_variant_unref(reply);
            }
            // Reply 1 means primary owner. A failed call leaves result at 0, and a queued request
            // gives 2, so both count as not ready.
            ready_ = registration != 0 && result == 1;
        }
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        {
            // Reached on failure too; otherwise the constructor would wait forever when there is
            // no bus.
            std::lock_guard lock(mutex_);
            loop_ = loop;
            started_ = true;
        }
        changed_.notify_all();
        if (ready_) g_main_loop_run(loop);
        {
            // Cleared under the lock before the unref, so the destructor cannot quit a loop that
            // has been freed.
            std::lock_guard lock(mutex_);
            loop_ = nullptr;
        }
        g_main_loop_unref(loop);
        if (bus != nullptr) {
            // Released and confirmed before the next test asks who owns the name.
            GVariant* released = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                g_variant_new("(s)", "org.freedesktop.FileManager1"), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                nullptr);
            if (released != nullptr) g_variant_unref(released);
            if (registration != 0) g_dbus_connection_unregister_object(bus, registration);
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::chrono::milliseconds delay_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool ready_ = false;
    bool answered_ = false;
    Recorded recorded_;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

// What one show_item call answered, and the longest time the main loop went
// without running while it was in flight and for `keep_watching` after.
struct Reveal {
    // Starts as a failure, so a show_item that never calls back within the limit is not mistaken
    // for success.
    Result<void> answer = Failure{"no answer"};
    std::chrono::milliseconds answered_after{};
    std::chrono::milliseconds longest_stall{};
};

// Starts the timer, then show_item, then iterates the main context by hand until the answer is in
// and keep_watching has passed. Time in which show_item itself blocks counts as a stall, because
// no tick can run during it.
Reveal reveal(platform::FileManager& manager, const fs::path& item, std::chrono::milliseconds keep_watching = {}) {
    using Clock = std::chrono::steady_clock;
    struct Watch {
        Clock::time_point last = Clock::now();
        Clock::duration longest{};
    } watch;
    // Keeps the widest gap between two ticks. With ticks at 5, 10 and 1210 ms the longest becomes
    // 1200 ms.
    const auto tick = [](gpointer data) -> gboolean {
        auto& w = *static_cast<Watch*>(data);
        const auto now = Clock::now();
        w.longest = std::max(w.longest, now - w.last);
        w.last = now;
        return G_SOURCE_CONTINUE;
    };
    const guint timer = g_timeout_add(5, tick, &watch);
    const auto start = Clock::now();
    std::optional<Result<void>> answer;
    std::optional<Clock::time_point> answered_at;
    manager.show_item(item, [&](Result<void> result) {
        answer = std::move(result);
        answered_at = Clock::now();
    });
    const auto limit = start + std::chrono::seconds(10);
    // answer is tested first because answered_at is empty until then. An answer after 50 ms with
    // 2500 ms of watching ends the loop at about 2550 ms; ten seconds from the start ends it in
    // any case.
    while ((!answer || Clock::now() < *answered_at + keep_watching) && Clock::now() < limit) {
        // Does not block when nothing is pending, so the time limit is checked again on each
        // round; the short sleep keeps the loop from spinning.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The timer holds a pointer to the local watch, so it has to go before this function returns.
    g_source_remove(timer);
    Reveal out;
    if (answer) {
        out.answer = *answer;
        out.answered_after = std::chrono::duration_cast<std::chrono::milliseconds>(*answered_at - start);
    }
    out.longest_stall = std::chrono::duration_cast<std::chrono::milliseconds>(watch.longest);
    return out;
}

// Lets GIO build the expected URI, so special characters are escaped by its rules: a space becomes
// %20 and the byte e7 becomes %E7.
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
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "needs a session bus";
        // Default handlers come only from this folder, never from the machine.
        setenv("XDG_DATA_HOME", (root_.path() / "data").c_str(), 1);
        // Pointed at a folder the fixture does not create. Unsetting the variable would not do, as
        // the XDG default then brings back the system's own folders.
        setenv("XDG_DATA_DIRS", (root_.path() / "none").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_.path() / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root_.path() / "none").c_str(), 1);
    }

    void install_folder_handler() {
        // The command is true, which exits with success and opens no window.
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
    // Mixes non-ASCII bytes, spaces and shell syntax, so the name survives only if it is passed on
    // as data and escaped as a URI.
    const fs::path item = root_.path() / "\xe7\xbb\x93\xe6\x9e\x9c 1; $(touch pwned).png";
    write_text(item, "x");
    const auto manager = platform::linux_backend::make_file_manager();
    ASSERT_TRUE(reveal(*manager, item).answer.ok());
    // The backend may answer before the fake has handled the call, so the record has to be waited
    // for.
    const auto recorded = fake.wait();
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(recorded->uris, std::vector<std::string>{uri_of(item)});
    EXPECT_FALSE(fs::exists(root_.path() / "pwned"));
}

TEST_F(Desktop, ASlowFileManagerNeverHoldsUpTheMainLoop) {
    FakeFileManager fake(std::chrono::seconds(2));
    ASSERT_TRUE(fake.ready());
    const fs::path item = root_.path() / "slow.png";
    write_text(item, "x");
    const auto manager = platform::linux_backend::make_file_manager();
    // Watched until well after the file manager has answered.
    const auto outcome = reveal(*manager, item, std::chrono::milliseconds(2500));
    ASSERT_TRUE(outcome.answer.ok()) << outcome.answer.error();
    // Proves the request really reached the slow fake; a quick answer from the folder fallback
    // would say nothing about waiting.
    ASSERT_TRUE(fake.wait().has_value());
    // Waiting on the file manager would take its two seconds; the margins
    // leave room for a loaded machine.
    EXPECT_LT(outcome.answered_after.count(), 1500) << "the answer waited for the file manager";
    EXPECT_LT(outcome.longest_stall.count(), 1000) << "the main loop stood still";
}

TEST_F(Desktop, FoldersOpenWithTheDefaultHandler) {
    install_folder_handler();
    const auto manager = platform::linux_backend::make_file_manager();
    EXPECT_TRUE(manager->open_folder(root_.path()).ok());
    // Without a file manager on the bus an item falls back to its folder.
    EXPECT_TRUE(reveal(*manager, root_.path() / "missing.png").answer.ok());
}

// No handler is installed here, so opening a folder fails. The item's parent is that same folder,
// and its fallback has to pass on the same error text.
TEST_F(Desktop, NoHandlerIsAnErrorText) {
    const auto manager = platform::linux_backend::make_file_manager();
    const auto opened = manager->open_folder(root_.path());
    ASSERT_FALSE(opened.ok());
    EXPECT_FALSE(opened.error().empty());
    const auto shown = reveal(*manager, root_.path() / "missing.png").answer;
    ASSERT_FALSE(shown.ok());
    EXPECT_EQ(shown.error(), opened.error());
}

}  // namespace
}  // namespace vantorel::testing
