// Watching the task list: polls until there is something for the page, and stops at once.

#include "relay/task_list_watch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <string>

namespace vantorel::relay {
namespace {

using namespace std::chrono_literals;

const std::string kOne = R"([{"id":"a","status":"running"}])";
const std::string kOneDone = R"([{"id":"a","status":"succeeded"}])";

RelayResponse ok(std::string body) { return {200, std::move(body), "application/json"}; }

// Answers the watch's polls in turn, counting them; answers run out as a failed connection.
struct ScriptedList {
    std::deque<Result<RelayResponse>> answers;
    int polls = 0;

    ListFetch fetch() {
        return [this]() -> Result<RelayResponse> {
            ++polls;
            if (answers.empty()) return Failure{"no answer"};
            auto answer = std::move(answers.front());
            answers.pop_front();
            return answer;
        };
    }
};

const char* name(WatchEnd end) {
    switch (end) {
        case WatchEnd::changed: return "changed";
        case WatchEnd::stale: return "stale";
        case WatchEnd::stopped: return "stopped";
    }
    return "?";
}

struct Case {
    const char* what;
    std::deque<Result<RelayResponse>> answers;
    const char* end;
    int polls;
};

TEST(TaskListWatch, PollsWhileTheListIsTheOneThePageHoldsAndAnswersTheFirstThingToDo) {
    const std::vector<Case> cases = {
        {"a changed task after two unchanged polls", {ok(kOne), ok(kOne), ok(kOneDone)}, "changed", 3},
        {"the same records written another way", {ok(R"([ {"id":"a", "status":"running"} ])"), ok(kOneDone)}, "changed", 2},
        {"a refusal (an expired session)", {ok(kOne), RelayResponse{401, R"({"detail":"invalid_token"})", "application/json"}}, "stale", 2},
        {"no answer at all", {ok(kOne)}, "stale", 2},
        {"an answer that is not JSON", {RelayResponse{200, "<html>", "text/html"}}, "stale", 1},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        TaskListReader reader;
        ASSERT_TRUE(reader.read(kOne, true));
        ScriptedList list{entry.answers};
        WatchStop stop;
        const auto outcome = watch_task_list(list.fetch(), reader, stop, {0ms, 1ms});
        EXPECT_STREQ(name(outcome.end), entry.end);
        EXPECT_EQ(list.polls, entry.polls);
    }
}

TEST(TaskListWatch, AChangeItReadsIsTheReadersSoThePagesNextReadFindsItUnchanged) {
    TaskListReader reader;
    const auto first = reader.read(kOne, true);
    ASSERT_TRUE(first && first->changed);
    ScriptedList list{{ok(kOneDone)}};
    WatchStop stop;
    const auto outcome = watch_task_list(list.fetch(), reader, stop, {0ms, 1ms});
    ASSERT_EQ(outcome.end, WatchEnd::changed);
    EXPECT_EQ(outcome.change.base, first->version);
    EXPECT_EQ(to_json(outcome)["change"]["fresh"].dump(), R"([{"id":"a","status":"succeeded"}])");
    EXPECT_EQ(to_json(outcome)["status"], 200);

    const auto next = reader.read(kOneDone, false);
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->changed);
    EXPECT_EQ(next->version, outcome.change.version);
}

TEST(TaskListWatch, StoppingEndsItsRestAtOnceWithoutAnotherPoll) {
    TaskListReader reader;
    ScriptedList list;
    WatchStop stop;
    auto watching = std::async(std::launch::async, [&] { return watch_task_list(list.fetch(), reader, stop, {1h, 1h}); });
    stop.stop();
    ASSERT_EQ(watching.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(watching.get().end, WatchEnd::stopped);
    EXPECT_EQ(list.polls, 0);
    EXPECT_EQ(to_json(WatchOutcome{}).dump(), R"({"outcome":"stopped"})");
}

TEST(TaskListWatches, ANewWatchEndsTheOneBeforeAndAStaleStopEndsNoNewerWatch) {
    TaskListWatches watches;
    const auto first = watches.start("1");
    const auto second = watches.start("2");
    EXPECT_FALSE(first->rest(0ms));
    watches.stop("1");
    watches.finish("1");
    EXPECT_TRUE(second->rest(0ms));
    watches.stop("2");
    EXPECT_FALSE(second->rest(0ms));
}

}  // namespace
}  // namespace vantorel::relay
