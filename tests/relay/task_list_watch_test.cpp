// Watching the task list: hands on each change, polls on until a poll goes wrong, and stops at once.

#include "relay/task_list_watch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <string>
#include <vector>

namespace vantorel::relay {
namespace {

using namespace std::chrono_literals;

// Drives the watch with scripted answers in place of a server. A ScriptedList hands out queued
// responses, a TaskListReader remembers the version last read, and a callback collects the changes
// found against it. A script that runs out counts as a failed poll, which ends the watch as stale,
// so those tests finish by themselves; the others end theirs through a WatchStop. The last tests
// turn to TaskListWatches, where starting a watch stops the one before it.
const std::string kOne = R"([{"id":"a","status":"running"}])";
const std::string kOneDone = R"([{"id":"a","status":"succeeded"}])";

RelayResponse ok(std::string body) { return {200, std::move(body), "application/json"}; }

// Answers the watch's polls in turn, counting them; answers run out as a failed connection.
struct ScriptedList {
    std::deque<Result<RelayResponse>> answers;
    int polls = 0;

    // The returned function keeps a pointer to this object, so the list must stay in place and
    // outlive the watch.
    ListFetch fetch() {
        return [this]() -> Result<RelayResponse> {
            // Counted before the queue is looked at, so the poll that finds it empty counts too:
            // three answers make four polls.
            ++polls;
            if (answers.empty()) return Failure{"no answer"};
            auto answer = std::move(answers.front());
            answers.pop_front();
            return answer;
        };
    }
};

const char* name(WatchEnd end) { return end == WatchEnd::stale ? "stale" : "stopped"; }

// What a watch handed on, in order, and how it ended.
struct Watched {
    std::vector<WatchedChange> changes;
    WatchEnd end = WatchEnd::stopped;
};

// The list, reader and stop are taken by reference so that a test can inspect or use them after
// the watch ends. The default timing keeps the rests between polls to a millisecond at most.
Watched watch(ScriptedList& list, TaskListReader& reader, WatchStop& stop, WatchTiming timing = {0ms, 1ms}) {
    Watched watched;
    watched.end = watch_task_list(list.fetch(), reader, stop, timing,
                                  [&](WatchedChange change) { watched.changes.push_back(std::move(change)); });
    return watched;
}

struct Case {
    const char* what;
    std::deque<Result<RelayResponse>> answers;
    std::vector<std::string> heard;  // the fresh records of each change handed on
    const char* end;
    int polls;
};

TEST(TaskListWatch, HandsOnEachChangeAndPollsOnUntilAPollGoesWrong) {
    const std::vector<Case> cases = {
        {"a changed task after two unchanged polls, then no answer",
         {ok(kOne), ok(kOne), ok(kOneDone)}, {R"([{"id":"a","status":"succeeded"}])"}, "stale", 4},
        {"the same records written another way are no change",
         {ok(R"([ {"id":"a", "status":"running"} ])"), ok(kOneDone)}, {R"([{"id":"a","status":"succeeded"}])"}, "stale", 3},
        {"a change and back again, each heard",
         {ok(kOneDone), ok(kOneDone), ok(kOne)}, {R"([{"id":"a","status":"succeeded"}])", R"([{"id":"a","status":"running"}])"}, "stale", 4},
        {"a refusal (an expired session) after a change",
         {ok(kOneDone), RelayResponse{401, R"({"detail":"invalid_token"})", "application/json"}},
         {R"([{"id":"a","status":"succeeded"}])"}, "stale", 2},
        {"an answer that is not JSON", {RelayResponse{200, "<html>", "text/html"}}, {}, "stale", 1},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        TaskListReader reader;
        // Gives the reader its baseline, so a first poll that returns kOne is no change. In the
        // first case polls one and two are silent, the third is heard and the fourth finds no
        // answer.
        ASSERT_TRUE(reader.read(kOne, true));
        // Works on a copy, since fetching empties the queue and the cases are const.
        ScriptedList list{entry.answers};
        WatchStop stop;
        const auto watched = watch(list, reader, stop);
        EXPECT_STREQ(name(watched.end), entry.end);
        EXPECT_EQ(list.polls, entry.polls);
        std::vector<std::string> heard;
        for (const auto& change : watched.changes) heard.push_back(to_json(change)["change"]["fresh"].dump());
        EXPECT_EQ(heard, entry.heard);
    }
}

TEST(TaskListWatch, AChangeItReadsIsTheReadersSoThePagesNextReadFindsItUnchanged) {
    TaskListReader reader;
    const auto first = reader.read(kOne, true);
    ASSERT_TRUE(first && first->changed);
    ScriptedList list{{ok(kOneDone)}};
    WatchStop stop;
    const auto watched = watch(list, reader, stop);
    ASSERT_EQ(watched.changes.size(), 1u);
    const auto& change = watched.changes[0];
    // The change counts from the version the reader had before the watch, so the page can apply it
    // to what it already holds: base 1, new version 2.
    EXPECT_EQ(change.change.base, first->version);
    // Compared as text, so the order of the keys matters as well as their values.
    EXPECT_EQ(to_json(change).dump(),
              R"({"outcome":"changed","status":200,"contentType":"application/json","change":{"kind":"changed","base":1,"version":2,"runs":[[-1,1]],"fresh":[{"id":"a","status":"succeeded"}]}})");

    // The same records, now read outside the watch with the same reader, stay at version 2.
    const auto next = reader.read(kOneDone, false);
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->changed);
    EXPECT_EQ(next->version, change.change.version);
}

TEST(TaskListWatch, StoppingEndsItsRestAtOnceWithoutAnotherPoll) {
    TaskListReader reader;
    ScriptedList list;
    WatchStop stop;
    // With rests of an hour, only a stop that interrupts the rest lets the watch end within the
    // five seconds allowed below.
    auto watching = std::async(std::launch::async, [&] { return watch(list, reader, stop, {1h, 1h}); });
    // This may come before the other thread has begun to rest, so a stop has to be remembered and
    // not merely wake a sleeper.
    stop.stop();
    ASSERT_EQ(watching.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(watching.get().end, WatchEnd::stopped);
    // Holds because the watch rests before its first poll, too.
    EXPECT_EQ(list.polls, 0);
    EXPECT_EQ(to_json(WatchEnd::stopped).dump(), R"({"outcome":"stopped"})");
    EXPECT_EQ(to_json(WatchEnd::stale).dump(), R"({"outcome":"stale"})");
}

// A change read while the page stopped the watch is still handed on; the rest that follows ends it.
TEST(TaskListWatch, AChangeReadWhileStoppingIsHandedOnAndNoPollFollows) {
    TaskListReader reader;
    ASSERT_TRUE(reader.read(kOne, true));
    WatchStop stop;
    int polls = 0;
    std::vector<WatchedChange> changes;
    const auto end = watch_task_list(
        [&]() -> Result<RelayResponse> {
            ++polls;
            // Stopping from inside the poll fixes the order of events, which a second thread would
            // leave to chance.
            stop.stop();
            return ok(kOneDone);
        },
        reader, stop, {0ms, 1ms}, [&](WatchedChange change) { changes.push_back(std::move(change)); });
    EXPECT_EQ(end, WatchEnd::stopped);
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(changes.size(), 1u);
}

TEST(TaskListWatches, ANewWatchEndsTheOneBeforeAndAStaleStopEndsNoNewerWatch) {
    TaskListWatches watches;
    const auto first = watches.start("1");
    const auto second = watches.start("2");
    // rest() returns false once the watch is stopped and true when the time simply ran out; with
    // 0ms it asks without waiting.
    EXPECT_FALSE(first->rest(0ms));
    // The first watch is no longer the current one, so neither its late stop nor its finish may
    // touch the second.
    watches.stop("1");
    watches.finish(first);
    EXPECT_TRUE(second->rest(0ms));
    watches.stop("2");
    EXPECT_FALSE(second->rest(0ms));
}

// A reloaded page counts its watch ids from the start again: the watch it replaced, ending under
// the same id, must leave the new one stoppable.
TEST(TaskListWatches, AReplacedWatchEndingUnderTheSameIdLeavesTheNewOneInPlace) {
    TaskListWatches watches;
    const auto orphan = watches.start("2");
    const auto current = watches.start("2");
    // Both watches carry the id "2", so finish() has to go by the watch it is given: going by the
    // id would drop the current one, and the stop below would not reach it.
    watches.finish(orphan);
    EXPECT_TRUE(current->rest(0ms));
    watches.stop("2");
    EXPECT_FALSE(current->rest(0ms));
}

}  // namespace
}  // namespace vantorel::relay
