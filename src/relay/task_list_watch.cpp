/*
 * Polls the task list in a loop: rest, fetch, let the shared reader reduce the answer to a change,
 * pass that to the sink. Each watch has a stop flag of its own, and the registry swaps the current
 * one under its mutex but signals it after unlocking. A stop does not interrupt a fetch; the loop
 * notices it at its next rest.
 */
#include "relay/task_list_watch.hpp"

#include <utility>

namespace vantorel::relay {

void WatchStop::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    woken_.notify_all();
}

bool WatchStop::rest(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    // The flag is tested before waiting and after each wake-up, so a stop that came during a poll
    // ends this rest at once and a spurious wake-up does not.
    return !woken_.wait_for(lock, time, [this] { return stopped_; });
}

std::shared_ptr<WatchStop> TaskListWatches::start(const std::string& id) {
    auto stop = std::make_shared<WatchStop>();
    std::shared_ptr<WatchStop> before;
    {
        const std::lock_guard lock(mutex_);
        before = std::exchange(current_, stop);
        id_ = id;
    }
    if (before) before->stop();
    return stop;
}

void TaskListWatches::stop(const std::string& id) {
    std::shared_ptr<WatchStop> stopping;
    {
        const std::lock_guard lock(mutex_);
        if (id != id_) return;
        // id_ outlives its watch, so a repeated stop gets here with current_ already null.
        stopping = std::exchange(current_, nullptr);
    }
    if (stopping) stopping->stop();
}

void TaskListWatches::finish(const std::shared_ptr<WatchStop>& stop) {
    const std::lock_guard lock(mutex_);
    if (current_ == stop) current_.reset();
}

WatchEnd watch_task_list(const ListFetch& fetch, TaskListReader& reader, WatchStop& stop, WatchTiming timing,
                         const ChangeSink& changed) {
    // The interval runs from the end of a poll: with 5 s set and a 2 s fetch, polls begin about 7
    // s apart.
    for (auto wait = timing.delay;; wait = timing.interval) {
        if (!stop.rest(wait)) return WatchEnd::stopped;
        auto answer = fetch();
        if (!answer || answer->status < 200 || answer->status > 299) return WatchEnd::stale;
        auto change = reader.read(std::move(answer->body), false);
        if (!change) return WatchEnd::stale;
        // Handed on even when stopped meanwhile: the reader has taken it, and
        // the page's next read would not hear of it again.
        if (change->changed) {
            changed({.status = answer->status, .content_type = std::move(answer->content_type), .change = std::move(*change)});
        }
    }
}

nlohmann::ordered_json to_json(const WatchedChange& watched) {
    nlohmann::ordered_json out;
    out["outcome"] = "changed";
    out["status"] = watched.status;
    out["contentType"] = watched.content_type;
    out["change"] = to_json(watched.change);
    return out;
}

nlohmann::ordered_json to_json(WatchEnd end) {
    nlohmann::ordered_json out;
    out["outcome"] = end == WatchEnd::stale ? "stale" : "stopped";
    return out;
}

}  // namespace vantorel::relay
