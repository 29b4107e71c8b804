// The updater's rows of the command table over fake bodies: argument
// decoding, where the work runs, the answers, and the download's steps as
// the page receives them.

#include "update/commands.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace vantorel::update {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Records what the rows pass on and on which thread they do so. The vectors need no lock although
// workers fill them, because the executor joins each worker before the test goes on.
class FakeUpdater final : public UpdateBodies {
public:
    // Has three states: a failure, a success holding a version, and a success holding nothing,
    // which means that no update is offered. The last is the default.
    Result<std::optional<std::string>> check_answer = std::optional<std::string>();
    std::vector<std::chrono::milliseconds> check_timeouts;
    // Runs the download's events; answers the install's outcome.
    std::function<Result<void>(const DownloadEvents&)> install = [](const DownloadEvents&) { return Result<void>(); };
    std::vector<std::string> installed_versions;
    std::vector<std::thread::id> threads;

    Result<std::optional<std::string>> check_update(std::chrono::milliseconds timeout) override {
        check_timeouts.push_back(timeout);
        threads.push_back(std::this_thread::get_id());
        return check_answer;
    }
    Result<void> download_and_install(const std::string& version, const DownloadEvents& events) override {
        installed_versions.push_back(version);
        threads.push_back(std::this_thread::get_id());
        return install(events);
    }
};

// Background work on a thread of its own, as the real executor does; what is
// posted to the main loop is kept in order and run when the test says.
class ThreadExecutor final : public bridge::Executor {
public:
    // Filled from worker threads without a lock; the join below makes each entry visible to the
    // test before it is read.
    std::vector<std::function<void()>> posted;

    // Joining at once keeps the tests deterministic, while the job still sees a thread id other
    // than the test's own.
    void run_in_background(std::function<void()> job) override { std::thread(std::move(job)).join(); }
    void run_in_order(std::function<void()> job) override { std::thread(std::move(job)).join(); }
    void run_on_main(std::function<void()> job) override { posted.push_back(std::move(job)); }
};

// Events take the same road to the page as the answers: through the main loop.
class PostedEvents final : public bridge::EventSink {
public:
    PostedEvents(ThreadExecutor& executor, std::vector<Json>& page) : executor_(executor), page_(page) {}
    void emit(std::string_view name, Json payload) override {
        EXPECT_EQ(name, "update-download");
        // The job runs after emit has returned, so it has to own the payload; a reference would
        // dangle by then.
        executor_.run_on_main([this, payload = std::move(payload)] { page_.push_back(payload); });
    }

private:
    ThreadExecutor& executor_;
    std::vector<Json>& page_;
};

// The events sink needs the executor and the page, and the dispatcher needs the table and the
// executor, so the members are declared in that order.
struct Updater {
    FakeUpdater bodies;
    ThreadExecutor executor;
    // What reaches the page, in order: the steps and then the answer.
    std::vector<Json> page;
    PostedEvents events{executor, page};
    bridge::CommandTable table;
    bridge::Dispatcher dispatcher{table, executor};

    Updater() { EXPECT_TRUE(table.add(commands(bodies, events)).ok()); }

    // Works in two stages: dispatch runs the body on a worker, which only posts its events and its
    // answer, and draining the queue then delivers them in the order posted. That makes `page` a
    // record of what the page would see, with the answer as an entry of its own.
    bridge::CommandReply call(std::string_view command, const Json& args) {
        std::optional<bridge::CommandReply> answer;
        dispatcher.dispatch(command, args, [&](bridge::CommandReply reply) {
            // The payload is copied to the page before the reply is moved away on the next line.
            page.push_back(Json{{"answer", reply.payload}});
            answer = std::move(reply);
        });
        // A job run here must not post another one, since growing the vector would invalidate this
        // loop.
        for (auto& job : executor.posted) job();
        // Without this a second call on the same Updater would run the old jobs again, and their
        // callback refers to locals of a call that has ended.
        executor.posted.clear();
        EXPECT_TRUE(answer.has_value()) << command;
        return answer.value_or(bridge::CommandReply::failure("no answer"));
    }
};

TEST(UpdateCommands, CheckAnswersTheOfferedVersionOrNull) {
    Updater none;
    EXPECT_EQ(none.call("shell:check_update", {{"timeout", 15000}}).payload, "null");
    // The number 15000 reaches the body as 15000 ms, so the argument counts milliseconds.
    EXPECT_EQ(none.bodies.check_timeouts, std::vector<std::chrono::milliseconds>{15000ms});

    Updater offered;
    offered.bodies.check_answer = std::optional<std::string>("1.3.3");
    const auto reply = offered.call("shell:check_update", {{"timeout", 15000}});
    EXPECT_TRUE(reply.ok);
    // An offered version is wrapped in an object, whereas no offer is a bare null. Both are
    // successes, so the payload is what tells them apart.
    EXPECT_EQ(reply.payload, R"({"version":"1.3.3"})");

    Updater failing;
    failing.bodies.check_answer = Failure{"Could not fetch a valid release JSON from the remote"};
    const auto failed = failing.call("shell:check_update", {{"timeout", 15000}});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.payload, "Could not fetch a valid release JSON from the remote");

    Updater unlimited;
    EXPECT_EQ(unlimited.call("shell:check_update", Json::object()).payload, "null");
    // A missing timeout is replaced by the default before the body is called.
    EXPECT_EQ(unlimited.bodies.check_timeouts, std::vector<std::chrono::milliseconds>{kDefaultCheckTimeout});
}

TEST(UpdateCommands, BothRunOffTheMainThread) {
    Updater updater;
    updater.call("shell:check_update", {{"timeout", 15000}});
    updater.call("shell:download_and_install", {{"version", "1.3.3"}});
    // Without this check the loop below would pass even if no body had run.
    ASSERT_EQ(updater.bodies.threads.size(), 2u);
    // Compared with the test's thread and not with each other, because an id may be used again
    // once its thread has been joined.
    for (const auto& thread : updater.bodies.threads) EXPECT_NE(thread, std::this_thread::get_id());
}

// The timeouts 0 and 600001 lie one step outside the range at either end. The string "15000" is
// refused although it spells a valid number.
TEST(UpdateCommands, ArgumentsAreDecodedStrictlyAndNothingRunsOnABadOne) {
    struct Case {
        std::string command;
        Json args;
        std::string error;
    };
    const std::string range = "an integer of milliseconds from 1 to 600000";
    const std::vector<Case> cases{
        {"shell:check_update", {{"timeout", 0}},
         "invalid args `timeout` for command `shell:check_update`: invalid value: integer `0`, expected " + range},
        {"shell:check_update", {{"timeout", 600001}},
         "invalid args `timeout` for command `shell:check_update`: invalid value: integer `600001`, expected " + range},
        {"shell:check_update", {{"timeout", "15000"}},
         "invalid args `timeout` for command `shell:check_update`: invalid type: string \"15000\", expected " + range},
        {"shell:check_update", {{"timeout", 1.5}},
         "invalid args `timeout` for command `shell:check_update`: invalid type: floating point `1.5`, expected " +
             range},
        {"shell:download_and_install", Json::object(),
         "invalid args `version` for command `shell:download_and_install`: missing field `version`"},
        {"shell:download_and_install", {{"version", 133}},
         "invalid args `version` for command `shell:download_and_install`: invalid type: integer `133`, expected a "
         "string"},
    };
    for (const auto& c : cases) {
        Updater updater;
        const auto reply = updater.call(c.command, c.args);
        EXPECT_FALSE(reply.ok) << c.error;
        EXPECT_EQ(reply.payload, c.error);
        // Both lists are checked for each row, so a refused command has reached neither body.
        EXPECT_TRUE(updater.bodies.check_timeouts.empty());
        EXPECT_TRUE(updater.bodies.installed_versions.empty());
    }
}

TEST(UpdateCommands, TheStepsReachThePageInOrderBeforeTheAnswer) {
    Updater updater;
    // Replaced after the rows were built; the fake looks the function up on each call, so the new
    // one is used.
    updater.bodies.install = [](const DownloadEvents& events) {
        events.started(3000);
        for (int i = 0; i < 3; ++i) events.progress(1000);
        events.finished();
        return Result<void>();
    };
    const auto reply = updater.call("shell:download_and_install", {{"version", "1.3.3"}});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(updater.bodies.installed_versions, std::vector<std::string>{"1.3.3"});

    // The least possible is Started, one Progress, Finished and the answer. The assertion also
    // keeps the index from the end, two lines below, within bounds.
    ASSERT_GE(updater.page.size(), 4u);
    EXPECT_EQ(updater.page.front(), (Json{{"event", "Started"}, {"contentLength", 3000}}));
    EXPECT_EQ(updater.page[updater.page.size() - 2], (Json{{"event", "Finished"}}));
    EXPECT_EQ(updater.page.back(), (Json{{"answer", "null"}}));
    // However the pieces were grouped, every byte is reported once.
    std::uint64_t reported = 0;
    // Walks the entries between Started at the front and the last two, Finished and the answer.
    // With five entries it visits 1 and 2.
    for (std::size_t i = 1; i + 2 < updater.page.size(); ++i) {
        ASSERT_EQ(updater.page[i]["event"], "Progress") << updater.page[i];
        reported += updater.page[i]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(reported, 3000u);
}

// Sends 10000 pieces of 16 bytes, 160000 in all. Fewer than 50 entries leaves at most 46 for
// progress once Started, Finished and the answer are taken off, so a step has to carry about 3500
// bytes on average.
TEST(UpdateCommands, ManySmallPiecesBecomeFewSteps) {
    Updater updater;
    updater.bodies.install = [](const DownloadEvents& events) {
        events.started(std::nullopt);
        for (int i = 0; i < 10000; ++i) events.progress(16);
        events.finished();
        return Result<void>();
    };
    updater.call("shell:download_and_install", {{"version", "1.3.3"}});
    // An unknown length leaves the key out altogether; it is not sent as null or 0.
    EXPECT_EQ(updater.page.front(), (Json{{"event", "Started"}})) << "no length was announced";
    EXPECT_LT(updater.page.size(), 50u);
    std::uint64_t reported = 0;
    for (const auto& step : updater.page) {
        // The answer entry has no "event" key, and reading a missing key of a constant object with
        // [] is undefined, so value() supplies an empty text there.
        if (step.value("event", "") == "Progress") reported += step["chunkLength"].get<std::uint64_t>();
    }
    // Grouping must not lose the last pieces, even when they do not fill a whole step.
    EXPECT_EQ(reported, 160000u);
}

TEST(UpdateCommands, AFailedInstallAnswersItsTextAfterTheStepsItSent) {
    Updater updater;
    updater.bodies.install = [](const DownloadEvents& events) -> Result<void> {
        events.started(10);
        events.progress(10);
        // Finished is sent before the failure, so to the page it does not mean that the install
        // succeeded; the answer decides that.
        events.finished();
        return Failure{"the package does not match its signature"};
    };
    const auto reply = updater.call("shell:download_and_install", {{"version", "1.3.3"}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.payload, "the package does not match its signature");
    // The failure still comes last on the page, behind the steps, just as a success does.
    EXPECT_EQ(updater.page.back(), (Json{{"answer", "the package does not match its signature"}}));
}

}  // namespace
}  // namespace vantorel::update
