#pragma once
// Watching the polled task list from the host. While the window shows, the
// page wants the list every few seconds, and nearly every answer is the list
// it already holds; waking the page only to be told so costs its thread more
// than the poll is worth. A watch polls on the page's behalf on a thread of
// its own and speaks only when there is something for the page to do:
//   - the list changed: the change, as read_task_list_native words it; the
//     watch goes on polling, so the page does nothing to keep it going;
// and it ends when
//   - a poll failed, was refused or could not be read: "stale", and the page
//     reads the list itself, so that it words the failure and renews its
//     session exactly as its own reads do;
//   - the page stopped the watch, or started another: "stopped".

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "relay/records.hpp"
#include "relay/task_list.hpp"

namespace vantorel::relay {

// Set from any thread; wakes the watch from its rest at once.
class WatchStop {
public:
    void stop();
    // Waits up to `time`; false when the watch was stopped before or meanwhile.
    bool rest(std::chrono::milliseconds time);

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool stopped_ = false;
};

// The one watch the page keeps; a new one ends the one before it.
class TaskListWatches {
public:
    std::shared_ptr<WatchStop> start(const std::string& id);
    // An id that names no running watch is no error: that watch has ended.
    void stop(const std::string& id);
    // Forgets the watch once it has ended, unless another has taken its place;
    // by its stop, not its id: a document loaded since counts its ids afresh.
    void finish(const std::shared_ptr<WatchStop>& stop);

private:
    std::mutex mutex_;
    std::string id_;
    std::shared_ptr<WatchStop> current_;
};

struct WatchTiming {
    std::chrono::milliseconds delay{0};     // before the first poll
    std::chrono::milliseconds interval{0};  // between polls
};

// A change a poll of the watch read.
struct WatchedChange {
    int status = 0;
    std::string content_type;
    TaskListChange change;
};

enum class WatchEnd { stale, stopped };

using ListFetch = std::function<Result<RelayResponse>()>;
// Called on the watch's thread, in the order the changes were read.
using ChangeSink = std::function<void(WatchedChange)>;

// Polls through `reader`, which the page's own reads share, so a change the
// watch reads is one the page's next read does not hear again. Hands each
// change to `changed` and polls on, until a poll goes wrong or it is stopped.
WatchEnd watch_task_list(const ListFetch& fetch, TaskListReader& reader, WatchStop& stop, WatchTiming timing,
                         const ChangeSink& changed);

// {"outcome":"changed","status","contentType","change"}.
nlohmann::ordered_json to_json(const WatchedChange& watched);
// {"outcome":"stale"} or {"outcome":"stopped"}.
nlohmann::ordered_json to_json(WatchEnd end);

}  // namespace vantorel::relay
