/*
 * Shows notifications with asynchronous D-Bus calls and turns the service's signals into
 * activations. The first show starts the bus connection and queues its notification; on_bus
 * subscribes to the signals and then sends the queue; on_notified records the id the service gave,
 * by which on_signal finds the entry that was clicked or closed. They share one State without a
 * lock, so the work belongs on the main thread. Callbacks hold the State weakly and give up once
 * it is gone.
 */
#include "platform/linux/notifications.hpp"

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/desktop_identity.hpp"
#include "platform/linux/gobject.hpp"

namespace vantorel::platform::linux_backend {
namespace {

// Serves as the bus name and as the interface name, in the Notify call and in the subscriptions
// alike.
constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kDefaultAction[] = "default";
constexpr char kDefaultActionLabel[] = "查看";

// What the service knows of one of our ids. A second request for an id whose
// first is still unanswered waits for that answer, so it can name the
// notification it replaces instead of adding another.
struct Shown {
    // 0 until the service has answered. Notify takes 0 as a request for a new notification, and
    // on_signal does not match clicks or tokens against it.
    std::uint32_t server_id = 0;
    bool in_flight = false;
    // Holds just the latest request. If A is unanswered when B and then C arrive for the same id,
    // C overwrites B, and C is sent once A's answer is in.
    std::optional<Notification> next;
    // What the service hands over just before it reports the click, so the
    // window may come forward for it.
    std::string activation_token;
};

struct State {
    NotificationSource source;
    std::function<GtkWindow*()> main_window;
    bridge::EventSink& events;
    GObjectPtr<GDBusConnection> bus;
    bool connecting = false;
    std::vector<guint> subscriptions;
    std::vector<Notification> waiting;  // shown before the bus connection arrived
    std::map<std::string, Shown> shown;

    State(NotificationSource s, std::function<GtkWindow*()> w, bridge::EventSink& e)
        : source(std::move(s)), main_window(std::move(w)), events(e) {}
    ~State() {
        // Subscriptions are added only after bus is set, and members are destroyed after this
        // body, so the connection is still there to unsubscribe from.
        for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(bus.get(), id);
    }
};

using WeakState = std::weak_ptr<State>;

// Callback data: the state if it still exists, and the id a Notify call was for.
struct Pending {
    WeakState state;
    std::string id;
    // The raw pointer owns the allocation and must be reclaimed once. Callbacks that run a single
    // time do so with take_back; signal handlers run repeatedly, so they borrow it and leave the
    // freeing to destroy.
    static gpointer hand_over(WeakState state, std::string id = {}) {
        return std::make_unique<Pending>(Pending{std::move(state), std::move(id)}).release();
    }
    static std::unique_ptr<Pending> take_back(gpointer data) { return std::unique_ptr<Pending>(static_cast<Pending*>(data)); }
    static void destroy(gpointer data) { take_back(data); }
};

void send(const std::shared_ptr<State>& state, Notification notification);

void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
    auto pending = Pending::take_back(data);
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
    GErrorPtr error(raw);
    auto state = pending->state.lock();
    if (!state) {
        // The finish call handed us the reply, so it is released even when nobody is left to use
        // it.
        if (reply != nullptr) g_variant_unref(reply);
        return;
    }
    // The entry is still in the map, because NotificationClosed spares entries with a call in
    // flight.
    auto& shown = state->shown[pending->id];
    shown.in_flight = false;
    // On failure server_id keeps its earlier value, and a waiting request is still sent below.
    if (reply != nullptr) {
        g_variant_get(reply, "(u)", &shown.server_id);
        g_variant_unref(reply);
    }
    if (shown.next) {
        Notification next = std::move(*shown.next);
        // Emptied before send, which works on this same entry and marks it in flight again.
        shown.next.reset();
        send(state, std::move(next));
    }
}

// Needs state->bus to be set: show checks it, and on_bus sets it before sending the queue. At most
// one call per id is in flight at a time.
void send(const std::shared_ptr<State>& state, Notification notification) {
    auto& shown = state->shown[notification.id];
    if (shown.in_flight) {
        shown.next = std::move(notification);
        return;
    }
    shown.in_flight = true;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", kDefaultAction);
    g_variant_builder_add(&actions, "s", kDefaultActionLabel);
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(state->source.desktop_entry.c_str()));
    // The second value names the notification to replace: 0 adds a new one, while 42 from an
    // earlier answer replaces number 42. g_variant_new uses up both builders, and the call below
    // takes the floating parameters, so nothing here is left to free.
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", state->source.app_name.c_str(), shown.server_id, "",
                                         notification.title.c_str(), notification.body.c_str(), &actions, &hints, -1);
    g_dbus_connection_call(state->bus.get(), kService, kPath, kService, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &on_notified, Pending::hand_over(state, notification.id));
}

void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* parameters,
               gpointer data) {
    // The lock keeps the State alive until this handler returns, even if presenting the window or
    // reporting the click drops its owner.
    auto state = static_cast<Pending*>(data)->state.lock();
    if (!state) return;
    std::uint32_t server_id = 0;
    if (std::string_view(signal) == "ActionInvoked") {
        const gchar* action = nullptr;
        // The & borrows the string from parameters, so it is not freed here.
        g_variant_get(parameters, "(u&s)", &server_id, &action);
        if (std::string_view(action) != kDefaultAction) return;
        for (auto& [id, shown] : state->shown) {
            // Entries still waiting for their first answer hold 0, so a signal carrying 0 must not
            // match them.
            if (shown.server_id != server_id || server_id == 0) continue;
            // The exchange empties the stored token, so a later click cannot reuse it.
            present_with_token(state->main_window(), std::exchange(shown.activation_token, {}));
            report_activation(state->events, id);
            return;
        }
    } else if (std::string_view(signal) == "ActivationToken") {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
        const gchar* token = nullptr;
        g_variant_get(parameters, "(u&s)", &server_id, &token);
        for (auto& [id, shown] : state->shown) {
            if (shown.server_id == server_id && server_id != 0) shown.activation_token = token;
        }
    } else if (std::string_view(signal) == "NotificationClosed") {
        std::uint32_t reason = 0;
        g_variant_get(parameters, "(uu)", &server_id, &reason);
        // If number 7 closes while its replacement is in flight, the entry stays for on_notified
        // to fill in; otherwise it goes, and the next request for that id starts from 0.
        std::erase_if(state->shown, [server_id](const auto& entry) {
            return entry.second.server_id == server_id && !entry.second.in_flight;
        });
    }
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    auto pending = Pending::take_back(data);
    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &raw));
    GErrorPtr error(raw);
    auto state = pending->state.lock();
    if (!state) return;
    state->connecting = false;
    // Taken out before the bus is checked: without a bus these notifications are dropped, and
    // since connecting is false again the next show makes a new attempt.
    auto waiting = std::move(state->waiting);
    state->waiting.clear();
    if (!bus) return;
    state->bus = std::move(bus);
    // Subscribed before the queue is sent, so an early click on one of those notifications is not
    // missed.
    for (const char* signal : {"ActivationToken", "ActionInvoked", "NotificationClosed"}) {
        state->subscriptions.push_back(g_dbus_connection_signal_subscribe(
            state->bus.get(), kService, kService, signal, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &on_signal,
            Pending::hand_over(state), &Pending::destroy));
    }
    // Two queued notifications with one id are both passed to send; the second waits there for the
    // first one's answer.
    for (auto& notification : waiting) send(state, std::move(notification));
}

class DesktopNotifications final : public Notifications {
public:
    DesktopNotifications(NotificationSource source, std::function<GtkWindow*()> main_window, bridge::EventSink& events)
        : state_(std::make_shared<State>(std::move(source), std::move(main_window), events)) {}

    void show(const Notification& notification) override {
        if (state_->bus) return send(state_, notification);
        state_->waiting.push_back(notification);
        // One connection attempt serves all requests that arrive before it completes.
        if (state_->connecting) return;
        state_->connecting = true;
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, &on_bus, Pending::hand_over(state_));
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace

std::unique_ptr<Notifications> make_desktop_notifications(NotificationSource source,
                                                          std::function<GtkWindow*()> main_window,
                                                          bridge::EventSink& events) {
    return std::make_unique<DesktopNotifications>(std::move(source), std::move(main_window), events);
}

}  // namespace vantorel::platform::linux_backend
