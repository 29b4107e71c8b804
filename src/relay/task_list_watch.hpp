#pragma once
// Watching the polled task list from the host. While the window shows, the
// page wants the list every few seconds, and nearly every answer is the list
// it already holds; waking the page only to be told so costs its thread more
// than the poll is worth. A watch polls on the page's behalf on a thread of
// its own and answers once there is something for the page to do:
//   - the list changed: the change, as read_task_list_native words it;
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
    // Forgets the watch once it has answered, unless another has taken its place.
    void finish(const std::string& id);

private:
    std::mutex mutex_;
    std::string id_;
    std::shared_ptr<WatchStop> current_;
};

struct WatchTiming {
    std::chrono::milliseconds delay{0};     // before the first poll
    std::chrono::milliseconds interval{0};  // between polls
};

enum class WatchEnd { changed, stale, stopped };

struct WatchOutcome {
    WatchEnd end = WatchEnd::stopped;
    int status = 0;
    std::string content_type;
    TaskListChange change;
};

using ListFetch = std::function<Result<RelayResponse>()>;

// Polls through `reader`, which the page's own reads share, so a change the
// watch reads is one the page's next read does not hear again.
WatchOutcome watch_task_list(const ListFetch& fetch, TaskListReader& reader, WatchStop& stop, WatchTiming timing);

// {"outcome":"changed","status","contentType","change"}, {"outcome":"stale"} or {"outcome":"stopped"}.
nlohmann::ordered_json to_json(const WatchOutcome& outcome);

}  // namespace vantorel::relay
