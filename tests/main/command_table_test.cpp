/*
 * Drives the host's whole command table through the dispatcher, with fake bodies behind it and an
 * executor that runs jobs only when told to. A call goes in as a command name and JSON arguments;
 * its arguments are decoded, its body runs at once, on a worker or on the ordered queue, and the
 * reply comes back to the caller's sink as text. Because nothing queued runs by itself, a test can
 * look at the state between those stages. Replies are mostly compared as exact text, so wording,
 * key order and escaping are part of what is fixed here.
 */
#include <gtest/gtest.h>

#include <optional>

#include "bridge/commands.hpp"
#include "fake_bodies.hpp"

namespace vantorel {
namespace {

using bridge::CommandReply;
using Json = nlohmann::json;
using testing::FakeBodies;
using testing::ManualExecutor;

// One dispatcher with everything it needs. The order of the members matters: they are initialised
// from top to bottom, `table` is built over `bodies` and `events`, and `dispatcher` over `table`
// and `executor`. Task list state and running uploads carry over between calls on one object, so
// tests that need a clean start make a new one.
struct Dispatch {
    FakeBodies bodies;
    testing::RecordingEvents events;
    ManualExecutor executor;
    bridge::CommandTable table = testing::table_over(bodies, events);
    bridge::Dispatcher dispatcher{table, executor};

    // The reply, or nullopt when the call has not settled.
    std::optional<CommandReply> call(std::string_view command, const Json& args, int* replies = nullptr) {
        // The sink writes into this local, so the queue has to be drained before the function
        // returns. Commands that run on a worker or on the ordered queue have not answered yet
        // when `dispatch` comes back.
        std::optional<CommandReply> answer;
        dispatcher.dispatch(command, args, [&](CommandReply reply) {
            answer = std::move(reply);
            if (replies != nullptr) ++*replies;
        });
        executor.drain();
        return answer;
    }
};

TEST(Dispatch, AnswersEachCommandWithItsJsonOrFailureText) {
    struct Case {
        std::string command;
        Json args;
        bool ok;
        std::string payload;
    };
    // A successful payload is JSON text, a failed one is the bare message without quotes. The
    // token `a"1` shows the difference: it comes back as `a\"1` inside the JSON, while "Permission
    // denied (os error 13)" arrives as it is. A command with nothing to return, or a dialog that
    // gave no choice, answers `null`.
    const std::vector<Case> cases{
        {"get_client_version", Json::object(), true, "\"1.3.2\""},
        {"get_default_download_dir", Json::object(), true, "\"/home/u/下载\""},
        {"choose_default_download_dir", Json::object(), true, "null"},
        {"load_auth_state", Json::object(), true, R"({"user_id":"u1","access_token":"a\"1","refresh_token":"r1"})"},
        {"save_auth_state", {{"state", {{"user_id", "u"}, {"access_token", "a"}, {"refresh_token", "r"}}}}, true,
         "null"},
        {"clear_auth_state", Json::object(), false, "Permission denied (os error 13)"},
        {"pick_file", {{"title", "选择图片"}, {"accept", {"png"}}}, true, "\"/tmp/a b.png\""},
        {"read_local_file", {{"path", "/tmp/f.png"}}, true,
         R"({"file_name":"f","original_file_name":"f.png","mime_type":"image/png","bytes":[1,2]})"},
        {"save_download_file", {{"fileName", "a.png"}, {"bytes", Json::binary({1, 2})}}, true, "\"/tmp/out.png\""},
        {"open_path", {{"path", "/tmp"}}, true, "null"},
        {"upload_asset_native",
         {{"gatewayUrl", "http://g"}, {"accessToken", "t"}, {"filePath", "/f"}, {"fileNameOverride", "f"},
          {"assetKind", "image"}},
         true, R"({"status":201,"body":"{}","contentType":"application/json","sizeBytes":4})"},
        {"post_json_native",
         {{"gatewayUrl", "http://127.0.0.1:1"}, {"accessToken", "t"}, {"path", "/api/v1/tasks"}, {"payloadJson", "{}"}},
         false, "error sending request for url (http://127.0.0.1:1/api/v1/tasks)"},
    };
    for (const auto& c : cases) {
        Dispatch d;
        auto reply = d.call(c.command, c.args);
        ASSERT_TRUE(reply.has_value()) << c.command;
        EXPECT_EQ(reply->ok, c.ok) << c.command;
        EXPECT_EQ(reply->payload, c.payload) << c.command;
    }
}

TEST(Dispatch, AnswersNamesThatAreNotExactlyInTheTableAsNotFound) {
    // Near misses of a real name: other case, a trailing space, the empty name, camel case. The
    // lookup neither trims nor folds, and the message repeats the name as received, so the empty
    // one gives "command  not found" with two spaces.
    for (const char* name : {"Get_Client_Version", "get_client_version ", "", "getClientVersion", "shell:exit"}) {
        Dispatch d;
        int replies = 0;
        const auto reply = d.call(name, Json::object(), &replies);
        ASSERT_TRUE(reply.has_value()) << name;
        EXPECT_FALSE(reply->ok);
        EXPECT_EQ(reply->payload, "command " + std::string(name) + " not found");
        EXPECT_EQ(replies, 1);
        EXPECT_TRUE(d.bodies.calls.empty()) << name;
    }
}

TEST(Dispatch, ANameIsRegisteredOnce) {
    FakeBodies bodies;
    testing::RecordingEvents events;
    auto table = testing::table_over(bodies, events);
    // `table_over` has already registered the session commands, so the second `add` meets a known
    // name straight away. The refusal is a returned failure, and the count below shows that the
    // table is left with the same 16 names.
    const auto again = table.add(session::commands(bodies));
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "command `load_auth_state` is registered twice");
    EXPECT_EQ(table.names().size(), 16u);
}

TEST(Dispatch, ReportsTheFirstBadArgumentInTableOrderAndRunsNoBody) {
    struct Case {
        std::string command;
        Json args;
        std::string error;
    };
    // Several cases hold more than one mistake, to fix which is named. `pick_file` with `accept` =
    // [1] and no title reports `title`, since it is decoded first; `post_json_native` with a null
    // token reports `accessToken` although `path` and `payloadJson` are missing too. Arguments
    // that are not an object at all are reported against the command's first argument, so
    // `open_path` given a list blames `path`.
    const std::vector<Case> cases{
        {"save_auth_state", {{"state", {{"access_token", "a"}, {"refresh_token", "r"}}}},
         "invalid args `state` for command `save_auth_state`: missing field `user_id`"},
        {"pick_file", {{"accept", {1}}},
         "invalid args `title` for command `pick_file`: missing field `title`"},
        {"pick_file", {{"title", "t"}, {"accept", "png"}},
         "invalid args `accept` for command `pick_file`: invalid type: string \"png\", expected a sequence"},
        {"read_local_file", {{"path", "/f"}, {"fileNameOverride", 3}},
         "invalid args `fileNameOverride` for command `read_local_file`: invalid type: integer `3`, expected a string"},
        {"save_download_file", {{"fileName", "a"}, {"bytes", {1, 256}}},
         "invalid args `bytes` for command `save_download_file`: invalid value: integer `256`, expected u8"},
        {"upload_asset_native", {{"gatewayUrl", "g"}, {"accessToken", "t"}, {"filePath", "/f"}, {"assetKind", "image"}},
         "invalid args `fileNameOverride` for command `upload_asset_native`: missing field `fileNameOverride`"},
        {"post_json_native", {{"gatewayUrl", "g"}, {"accessToken", nullptr}},
         "invalid args `accessToken` for command `post_json_native`: invalid type: null, expected a string"},
        {"read_task_list_native", {{"gatewayUrl", "g"}},
         "invalid args `accessToken` for command `read_task_list_native`: missing field `accessToken`"},
        {"read_task_list_native", {{"gatewayUrl", "g"}, {"accessToken", "t"}, {"full", "yes"}},
         "invalid args `full` for command `read_task_list_native`: invalid type: string \"yes\", expected a boolean"},
        {"watch_task_list_native", {{"gatewayUrl", "g"}, {"accessToken", "t"}, {"delayMs", 0}, {"intervalMs", 5000}},
         "invalid args `watchId` for command `watch_task_list_native`: missing field `watchId`"},
        {"watch_task_list_native", {{"gatewayUrl", "g"}, {"accessToken", "t"}, {"watchId", "1"}, {"delayMs", -1}},
         "invalid args `delayMs` for command `watch_task_list_native`: invalid value: integer `-1`, expected an integer from 0 to 600000"},
        {"watch_task_list_native", {{"gatewayUrl", "g"}, {"accessToken", "t"}, {"watchId", "1"}, {"delayMs", 0}, {"intervalMs", 0}},
         "invalid args `intervalMs` for command `watch_task_list_native`: invalid value: integer `0`, expected an integer from 100 to 600000"},
        {"watch_task_list_native", {{"gatewayUrl", "g"}, {"accessToken", "t"}, {"watchId", "1"}, {"delayMs", 0}},
         "invalid args `intervalMs` for command `watch_task_list_native`: missing field `intervalMs`"},
        {"open_path", Json::array({"/tmp"}),
         "invalid args `path` for command `open_path`: invalid type: sequence, expected a map"},
        {"open_path", Json("/tmp"),
         "invalid args `path` for command `open_path`: invalid type: string \"/tmp\", expected a map"},
    };
    for (const auto& c : cases) {
        Dispatch d;
        auto reply = d.call(c.command, c.args);
        ASSERT_TRUE(reply.has_value()) << c.command;
        EXPECT_FALSE(reply->ok);
        EXPECT_EQ(reply->payload, c.error);
        // Decoding has to finish before a body is called; a bad last argument must not leave half
        // of the work done.
        EXPECT_TRUE(d.bodies.calls.empty()) << c.command;
    }
}

// Successive polls of one launch: each answer is read against the last readable one.
TEST(Dispatch, TaskListPollsAnswerWithWhatChangedSinceTheLastReadableList) {
    // One object serves all the polls, because the list they are compared with, and its version
    // number, live behind the table and would start afresh with a new one.
    Dispatch d;
    const auto answer = [](int status, std::string body) {
        return Result<relay::RelayResponse>(relay::RelayResponse{status, std::move(body), "application/json"});
    };
    // One answer is used up per poll, in this order, so these eight line up with the eight entries
    // of `expected` below.
    d.bodies.get_answers = {
        answer(200, R"([{"id":"a"},{"id":"b"}])"),
        answer(200, R"([{"id":"a"},{"id":"b"}])"),
        answer(200, R"([{"id":"c"},{"id":"a"},{"id":"b","status":"done"}])"),
        answer(401, R"({"error":"invalid_token"})"),
        answer(200, "<html>"),
        answer(200, R"([{"id":"c"},{"id":"a"},{"id":"b","status":"done"}])"),
        Failure{"error sending request for url (http://g/api/v1/tasks)"},
        answer(200, R"([{"id":"c"},{"id":"a"},{"id":"b","status":"done"}])"),
    };
    const Json args{{"gatewayUrl", "http://g"}, {"accessToken", "t"}};
    // A run is [start, count]: start -1 takes the next `count` entries from `fresh`, any other
    // start copies from that index of the list with version `base`. The third poll turns a,b into
    // c,a,b with b altered, so it reads [-1,1] for c, [0,1] for the old a, and [-1,1] for the new
    // b. A `base` of -1 means that no earlier list is needed.
    const std::vector<std::pair<Json, std::string>> expected{
        {args, R"({"status":200,"contentType":"application/json","change":{"kind":"changed","base":-1,"version":1,"runs":[[-1,2]],"fresh":[{"id":"a"},{"id":"b"}]}})"},
        {args, R"({"status":200,"contentType":"application/json","change":{"kind":"unchanged","version":1}})"},
        {args, R"({"status":200,"contentType":"application/json","change":{"kind":"changed","base":1,"version":2,"runs":[[-1,1],[0,1],[-1,1]],"fresh":[{"id":"c"},{"id":"b","status":"done"}]}})"},
        {args, R"({"status":401,"body":"{\"error\":\"invalid_token\"}","contentType":"application/json"})"},
        {args, R"({"status":200,"body":"<html>","contentType":"application/json"})"},
        {args, R"({"status":200,"contentType":"application/json","change":{"kind":"unchanged","version":2}})"},
        {args, "error sending request for url (http://g/api/v1/tasks)"},
        {{{"gatewayUrl", "http://g"}, {"accessToken", "t"}, {"full", true}},
         R"({"status":200,"contentType":"application/json","change":{"kind":"changed","base":-1,"version":3,"runs":[[-1,3]],"fresh":[{"id":"c"},{"id":"a"},{"id":"b","status":"done"}]}})"},
    };
    // The 401, the HTML page and the failed connection go to the page as they are and leave the
    // kept list alone, which is why the polls after them still say "unchanged" at version 2. The
    // last poll asks for `full`: it gets all three entries against base -1 and a new version, 3,
    // though the list is the same.
    for (std::size_t poll = 0; poll < expected.size(); ++poll) {
        auto reply = d.call("read_task_list_native", expected[poll].first);
        ASSERT_TRUE(reply.has_value()) << poll;
        EXPECT_EQ(reply->payload, expected[poll].second) << poll;
    }
    EXPECT_EQ(d.bodies.get.gateway_url, "http://g");
    EXPECT_EQ(d.bodies.get.access_token, "t");
    EXPECT_EQ(d.bodies.get.path, "/api/v1/tasks");
}

// A watch reads through the same reader as the page's own polls: what it hands the page is never heard twice.
TEST(Dispatch, ATaskListWatchAnnouncesEachChangeThenItsEndAndSharesTheReaderWithThePolls) {
    Dispatch d;
    const auto answer = [](std::string body) {
        return Result<relay::RelayResponse>(relay::RelayResponse{200, std::move(body), "application/json"});
    };
    // The watch polls on after its change, until its answers run out as a failed connection.
    d.bodies.get_answers = {answer(R"([{"id":"a"}])"), answer(R"([{"id":"a"}])"), answer(R"([{"id":"a","status":"done"}])"),
                            answer(R"([{"id":"a","status":"done"}])")};
    const Json read{{"gatewayUrl", "http://g"}, {"accessToken", "t"}};
    // This poll uses up the first answer and sets version 1, the base the watch then starts from.
    EXPECT_EQ(d.call("read_task_list_native", read)->payload.find(R"("version":1)") != std::string::npos, true);
    const Json watch{{"gatewayUrl", "http://g"}, {"accessToken", "t"}, {"watchId", "w1"}, {"delayMs", 0}, {"intervalMs", 100}};
    // The call is answered at once; what the watch reads comes as events.
    EXPECT_EQ(d.call("watch_task_list_native", watch)->payload, "null");
    // The watch reads the other three answers and then a failure. The first equals version 1 and
    // the third equals version 2, so neither is announced; only the second, where `a` becomes
    // done, gives a "changed" event, and the failure ends the watch with "stale".
    ASSERT_EQ(d.events.emitted.size(), 2u);
    EXPECT_EQ(d.events.emitted[0].first, "task-list-watch");
    EXPECT_EQ(d.events.emitted[0].second,
              Json::parse(R"({"watchId":"w1","outcome":"changed","status":200,"contentType":"application/json","change":{"kind":"changed","base":1,"version":2,"runs":[[-1,1]],"fresh":[{"id":"a","status":"done"}]}})"));
    EXPECT_EQ(d.events.emitted[1].first, "task-list-watch");
    EXPECT_EQ(d.events.emitted[1].second, Json::parse(R"({"watchId":"w1","outcome":"stale"})"));
    // The page now polls for the list the watch has already announced. It hears "unchanged" at
    // version 2, which can only happen if the watch moved the shared base forward; with a reader
    // of its own, this poll would still compare with version 1 and report the change again.
    d.bodies.get_answers.push_back(answer(R"([{"id":"a","status":"done"}])"));
    EXPECT_EQ(d.call("read_task_list_native", read)->payload,
              R"({"status":200,"contentType":"application/json","change":{"kind":"unchanged","version":2}})");
    // The watch has already ended by itself, and stopping it is still a success, so the page need
    // not know which came first.
    EXPECT_EQ(d.call("stop_task_list_watch", {{"watchId", "w1"}})->payload, "null");
}

TEST(Dispatch, IgnoresUnknownMembersAndArgumentsOfCommandsWithoutAny) {
    Dispatch d;
    // A null `fileNameOverride` counts as left out, which is why the body sees no value. The
    // unknown `extra` is ignored, whatever its type.
    auto reply = d.call("read_local_file", {{"path", "/f"}, {"fileNameOverride", nullptr}, {"extra", {1, 2}}});
    ASSERT_TRUE(reply && reply->ok);
    EXPECT_FALSE(d.bodies.name_override.has_value());
    // A command that takes no arguments does not look at them, so even a list passes here, while
    // `open_path` refuses one.
    EXPECT_EQ(d.call("get_client_version", Json::array({1}))->payload, "\"1.3.2\"");
    EXPECT_EQ(d.call("get_client_version", Json(nullptr))->payload, "\"1.3.2\"");
}

// The platform's reply holds what the engine lent the page's message: a command whose work runs
// on after answering (a watch, for minutes) must not keep it until the work ends.
TEST(Dispatch, TheCallersSinkIsLetGoAsItAnswersWhileTheWorkRunsOn) {
    // Both placements are tried, as a worker's answer takes a further step through the main loop
    // and the sink could be kept alive there too.
    for (const auto placement : {bridge::Placement::main, bridge::Placement::worker}) {
        SCOPED_TRACE(placement == bridge::Placement::main ? "main" : "worker");
        bridge::ReplySink kept;
        bridge::CommandTable table;
        ASSERT_TRUE(table.add({"answer_and_go_on", placement, [&kept](const bridge::Arguments&) -> Result<bridge::Work> {
            return bridge::Work([&kept](bridge::ReplySink reply) {
                reply(bridge::null_reply());
                // Stands for work that runs on: the sink it was given outlives the answer, in a
                // variable declared before the table and the executor.
                kept = std::move(reply);
            });
        }}));
        ManualExecutor executor;
        bridge::Dispatcher dispatcher(table, executor);
        auto message = std::make_shared<int>(0);
        const std::weak_ptr<int> lent = message;
        int answers = 0;
        // The capture takes over the only strong reference, so `lent` expires at the moment the
        // last copy of the caller's sink is destroyed.
        dispatcher.dispatch("answer_and_go_on", Json::object(), [message = std::move(message), &answers](CommandReply) { ++answers; });
        executor.drain();
        EXPECT_EQ(answers, 1);
        // Without this, the next check would prove little: the caller's sink would also be gone if
        // the work had simply dropped its own.
        ASSERT_TRUE(kept) << "the work still holds its sink";
        EXPECT_TRUE(lent.expired()) << "the caller's sink outlived its answer";
        // A second answer through the kept sink must be harmless: the caller's sink is gone by
        // now, and the count stays at 1.
        kept(bridge::null_reply());
        EXPECT_EQ(answers, 1);
    }
}

TEST(Dispatch, WorkerCommandsAnswerOnlyAfterTheMainLoopRunsTheReply) {
    FakeBodies bodies;
    testing::RecordingEvents events;
    ManualExecutor executor;
    const auto table = testing::table_over(bodies, events);
    bridge::Dispatcher dispatcher(table, executor);
    int replies = 0;
    dispatcher.dispatch("upload_asset_native",
                        {{"gatewayUrl", "http://g/"}, {"accessToken", "t"}, {"filePath", "/f"},
                         {"fileNameOverride", "图.png"}, {"assetKind", "image"}},
                        [&](CommandReply) { ++replies; });
    EXPECT_EQ(replies, 0);
    ASSERT_EQ(executor.background.size(), 1u);
    // The two stages are run by hand, since `drain` would run the worker's job and the reply
    // together and hide which of them answered. The job is taken out of the list first, so the
    // list is empty if the job queues something itself.
    auto job = std::move(executor.background.front());
    executor.background.clear();
    job();
    EXPECT_EQ(replies, 0) << "the worker must not answer from its own thread";
    ASSERT_EQ(executor.main.size(), 1u);
    executor.main.front()();
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(bodies.upload.file_name_override, "图.png");
    EXPECT_EQ(bodies.upload.gateway_url, "http://g/");
}

// The session commands wait on the keyring off the main thread: dispatch
// returns before any body runs, the bodies run on the one queue in call
// order, and the answers come back through the main loop in that order.
TEST(Dispatch, SessionCommandsRunQueuedInCallOrderOffTheMainThread) {
    Dispatch d;
    std::vector<std::string> answered;
    const Json state{{"user_id", "u"}, {"access_token", "a"}, {"refresh_token", "r"}};
    for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
             {"load_auth_state", Json::object()}, {"save_auth_state", {{"state", state}}},
             {"clear_auth_state", Json::object()}, {"load_auth_state", Json::object()}}) {
        // `command` is captured by copy because the sinks run after the loop, when the temporary
        // vector that holds the names is gone.
        d.dispatcher.dispatch(command, args, [&answered, command](CommandReply) { answered.push_back(command); });
    }
    EXPECT_TRUE(d.bodies.calls.empty()) << "no body may run before dispatch returns";
    EXPECT_TRUE(answered.empty());
    EXPECT_TRUE(d.executor.background.empty());
    ASSERT_EQ(d.executor.ordered.size(), 4u);

    // The jobs are moved out and run here so that only the ordered queue advances. A moved-from
    // vector has no guaranteed content, hence the `clear`; otherwise the later `drain` could meet
    // leftovers.
    auto queued = std::move(d.executor.ordered);
    d.executor.ordered.clear();
    for (auto& job : queued) job();
    EXPECT_EQ(d.bodies.calls,
              (std::vector<std::string>{"load_auth_state", "save_auth_state", "clear_auth_state", "load_auth_state"}));
    EXPECT_TRUE(answered.empty()) << "answers are made on the queue and handed to the main loop";
    // Only the replies are left to run now. Their order matches the order of the bodies, so a load
    // queued behind a clear is also answered behind it.
    d.executor.drain();
    EXPECT_EQ(answered, d.bodies.calls);
}

// `userAction` is optional; when true, the user's action reaches the store
// right before that call's load or save.
TEST(Dispatch, SessionCommandsPassTheUserActionOnlyWhenTrue) {
    const Json state{{"user_id", "u"}, {"access_token", "a"}, {"refresh_token", "r"}};
    struct Case {
        std::string command;
        Json args;
        // What the bodies should record, in order. An empty list means that the call was refused
        // before any of them ran.
        std::vector<std::string> calls;
        std::string error;  // empty: the call succeeds
    };
    // Null, false and a missing `userAction` all mean no action, and `load_auth_state` even takes
    // null for the whole argument object, since it requires nothing. A value of the wrong type
    // records no "user_acted" either, so the store hears of an action only from a call whose
    // arguments all decode. In the last case both arguments are bad and `state`, decoded first, is
    // the one named.
    const std::vector<Case> cases{
        {"load_auth_state", Json::object(), {"load_auth_state"}, ""},
        {"load_auth_state", Json(nullptr), {"load_auth_state"}, ""},
        {"load_auth_state", {{"userAction", nullptr}}, {"load_auth_state"}, ""},
        {"load_auth_state", {{"userAction", false}}, {"load_auth_state"}, ""},
        {"load_auth_state", {{"userAction", true}}, {"user_acted", "load_auth_state"}, ""},
        {"save_auth_state", {{"state", state}}, {"save_auth_state"}, ""},
        {"save_auth_state", {{"state", state}, {"userAction", true}}, {"user_acted", "save_auth_state"}, ""},
        {"load_auth_state", {{"userAction", "yes"}}, {},
         "invalid args `userAction` for command `load_auth_state`: invalid type: string \"yes\", expected a boolean"},
        {"save_auth_state", {{"state", state}, {"userAction", 1}}, {},
         "invalid args `userAction` for command `save_auth_state`: invalid type: integer `1`, expected a boolean"},
        {"save_auth_state", {{"state", Json::object()}, {"userAction", 1}}, {},
         "invalid args `state` for command `save_auth_state`: missing field `user_id`"},
    };
    for (const auto& c : cases) {
        Dispatch d;
        const auto reply = d.call(c.command, c.args);
        ASSERT_TRUE(reply.has_value()) << c.args.dump();
        EXPECT_EQ(reply->ok, c.error.empty()) << c.args.dump();
        if (!c.error.empty()) {
            EXPECT_EQ(reply->payload, c.error);
        }
        EXPECT_EQ(d.bodies.calls, c.calls) << c.args.dump();
    }
}

TEST(Dispatch, ABodyThatThrowsStillSettlesTheCall) {
    Dispatch d;
    d.bodies.throw_on_load = true;
    int replies = 0;
    // The exception is caught on the way and becomes an ordinary failed reply with its text. The
    // count guards against the opposite slip, an answer from the error path on top of the normal
    // one.
    auto reply = d.call("load_auth_state", Json::object(), &replies);
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->payload, "disk on fire");
    EXPECT_EQ(replies, 1);
}

// Valid arguments for an upload without an id. `update` adds the members of `extra` or overwrites
// those with the same name; a null in it stays in the result as null and does not remove the
// member.
Json upload_args(Json extra = Json::object()) {
    Json args{{"gatewayUrl", "http://g"}, {"accessToken", "t"}, {"filePath", "/f"}, {"fileNameOverride", "f"},
              {"assetKind", "image"}};
    args.update(extra);
    return args;
}

TEST(Uploads, ReportProgressAsThrottledEventsOnlyWhenNamed) {
    Dispatch d;
    // The fake reports these steps one right after another, out of a total of 4. Step 1 goes out
    // at once, 2 and 3 fall within the same tenth of a second and are dropped, and 4 is sent
    // because it completes the upload.
    d.bodies.progress_steps = {1, 2, 3, 4};
    auto reply = d.call("upload_asset_native", upload_args({{"uploadId", "u-1"}}));
    ASSERT_TRUE(reply && reply->ok) << (reply ? reply->payload : "no reply");
    EXPECT_TRUE(d.bodies.upload_cancellable);
    // Steps that come faster than ten a second are folded; the last always arrives.
    ASSERT_EQ(d.events.emitted.size(), 2u);
    for (const auto& [name, payload] : d.events.emitted) EXPECT_EQ(name, "upload-progress");
    // The keys stand in alphabetical order because `nlohmann::json` sorts an object's members, not
    // because the sender writes them so.
    EXPECT_EQ(d.events.emitted[0].second.dump(), R"({"sentBytes":1,"totalBytes":4,"uploadId":"u-1"})");
    EXPECT_EQ(d.events.emitted[1].second.dump(), R"({"sentBytes":4,"totalBytes":4,"uploadId":"u-1"})");

    // Without an `uploadId` the page could not tell whose progress it hears or name an upload to
    // cancel, so the body gets neither events to send nor a way to be stopped.
    Dispatch unnamed;
    unnamed.bodies.progress_steps = {1, 4};
    ASSERT_TRUE(unnamed.call("upload_asset_native", upload_args())->ok);
    EXPECT_TRUE(unnamed.events.emitted.empty());
    EXPECT_FALSE(unnamed.bodies.upload_cancellable);
}

TEST(Uploads, CancelStopsTheNamedUploadAndItRejectsWithItsText) {
    FakeBodies bodies;
    testing::RecordingEvents events;
    ManualExecutor executor;
    const auto table = testing::table_over(bodies, events);
    bridge::Dispatcher dispatcher(table, executor);
    bodies.progress_steps = {1, 2};
    std::vector<CommandReply> uploads;
    // Nothing is drained yet, so this upload is only queued. Its id must be taken during
    // `dispatch` and not when the work begins, or the second call with the same id would slip
    // through.
    dispatcher.dispatch("upload_asset_native", upload_args({{"uploadId", "u-1"}}),
                        [&](CommandReply reply) { uploads.push_back(std::move(reply)); });
    dispatcher.dispatch("upload_asset_native", upload_args({{"uploadId", "u-1"}}),
                        [&](CommandReply reply) { uploads.push_back(std::move(reply)); });
    ASSERT_EQ(uploads.size(), 1u) << "a second upload with a running id is refused at once";
    EXPECT_EQ(uploads[0].payload,
              "invalid args `uploadId` for command `upload_asset_native`: an upload with this id is already running");

    std::optional<CommandReply> cancelled;
    // The cancel answers within `dispatch`, ahead of the upload, which has not started. Had it
    // been queued behind the upload, it would come too late to stop it.
    dispatcher.dispatch("cancel_upload", {{"uploadId", "u-1"}}, [&](CommandReply reply) { cancelled = reply; });
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(cancelled->payload, "null");
    executor.drain();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_FALSE(uploads[1].ok);
    EXPECT_EQ(uploads[1].payload, "upload_cancelled");
    // The fake had two steps to report, so silence shows that the cancelled upload sent no
    // progress to the page.
    EXPECT_TRUE(events.emitted.empty());

    // The id is free again once its upload has ended.
    dispatcher.dispatch("upload_asset_native", upload_args({{"uploadId", "u-1"}}),
                        [&](CommandReply reply) { uploads.push_back(std::move(reply)); });
    executor.drain();
    ASSERT_EQ(uploads.size(), 3u);
    // Success here also shows that the earlier cancel went with the earlier upload: a flag kept by
    // id would stop this one as well.
    EXPECT_TRUE(uploads[2].ok);
}

// No thread to spare: the call still settles, and its id is not held.
TEST(Uploads, AnUploadThatCannotStartAnswersAndFreesItsId) {
    // Throws where a thread or the queue would be needed, as `std::thread` does when the system
    // has none left. Main-loop jobs run on the spot, so the replies are there without a drain.
    struct NoThreads final : bridge::Executor {
        void run_in_background(std::function<void()>) override { throw std::runtime_error("Resource temporarily unavailable"); }
        void run_in_order(std::function<void()>) override { throw std::runtime_error("Resource temporarily unavailable"); }
        void run_on_main(std::function<void()> job) override { job(); }
    } executor;
    FakeBodies bodies;
    testing::RecordingEvents events;
    const auto table = testing::table_over(bodies, events);
    bridge::Dispatcher dispatcher(table, executor);
    std::vector<CommandReply> replies;
    // The second attempt is the real check: if the first had kept the id, this one would be
    // refused as "already running" instead of giving the thread error again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        dispatcher.dispatch("upload_asset_native", upload_args({{"uploadId", "u-1"}}),
                            [&](CommandReply reply) { replies.push_back(std::move(reply)); });
    }
    ASSERT_EQ(replies.size(), 2u);
    for (const auto& reply : replies) EXPECT_EQ(reply.payload, "Resource temporarily unavailable");
}

TEST(Uploads, CancelArgumentsAndUnknownIds) {
    struct Case {
        std::string command;
        Json args;
        bool ok;
        std::string payload;
    };
    // Cancelling an id that nothing uses succeeds, so a cancel that arrives just after the upload
    // ended is no error for the page. For the upload, a null id is the same as none and the call
    // runs unnamed, while a number is refused and not turned into text.
    const std::vector<Case> cases{
        {"cancel_upload", {{"uploadId", "nothing-runs"}}, true, "null"},
        {"cancel_upload", Json::object(), false, "invalid args `uploadId` for command `cancel_upload`: missing field `uploadId`"},
        {"cancel_upload", {{"uploadId", 7}}, false,
         "invalid args `uploadId` for command `cancel_upload`: invalid type: integer `7`, expected a string"},
        {"upload_asset_native", upload_args({{"uploadId", 7}}), false,
         "invalid args `uploadId` for command `upload_asset_native`: invalid type: integer `7`, expected a string"},
        {"upload_asset_native", upload_args({{"uploadId", nullptr}}), true,
         R"({"status":201,"body":"{}","contentType":"application/json","sizeBytes":4})"},
    };
    for (const auto& c : cases) {
        Dispatch d;
        const auto reply = d.call(c.command, c.args);
        ASSERT_TRUE(reply.has_value()) << c.command;
        EXPECT_EQ(reply->ok, c.ok) << c.args.dump();
        EXPECT_EQ(reply->payload, c.payload) << c.args.dump();
    }
}

}  // namespace
}  // namespace vantorel
