/*
 * Builds the table of relay commands. Each handler decodes its arguments as soon as the call is
 * taken and fails there if one is wrong; otherwise it returns a Work that talks to the relay
 * through RelayBodies later. The table's entries share three objects: the uploads by id, one task
 * list reader, and the running watches. Uploads and watches are registered before their Work runs,
 * so the cancel and stop commands can reach them from the main thread. Progress and watch news
 * travel as events, separate from the reply.
 */
#include "relay/commands.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "relay/task_list.hpp"
#include "relay/task_list_watch.hpp"
#include "relay/uploads.hpp"

namespace vantorel::relay {

using bridge::Arguments;
using bridge::Placement;
using bridge::Work;
namespace args = bridge::args;

namespace {

// The members in table order; the first that does not decode ends the call.
Result<std::vector<std::string>> texts(const Arguments& in, std::initializer_list<const char*> names) {
    // The values come back in the order of `names`, and the callers below index them by that
    // position, so a list of names and the v[...] that follow it have to change together.
    std::vector<std::string> out;
    for (const char* name : names) {
        auto text = in.take(name, args::text);
        if (!text) return text.failure();
        out.push_back(std::move(text).value());
    }
    return out;
}

// An upload's progress as events: no more often than the throttle lets
// through, and the last state once the upload has ended.
class ProgressEvents {
public:
    ProgressEvents(bridge::EventSink& events, std::string id) : events_(events), id_(std::move(id)) {}

    void update(std::uint64_t sent, std::uint64_t total) {
        // Stored even when the throttle holds the event back, since finish() sends these values.
        // `reported_` speaks of the latest update only: an event let through earlier does not
        // count once a newer state has been held back.
        sent_ = sent;
        total_ = total;
        reported_ = throttle_.should_report(sent, total, ProgressThrottle::Clock::now());
        if (reported_) emit();
    }

    void finish() {
        // Sends nothing when the latest update already went out, so the last state is not
        // announced twice. Without a single update() the flag is still false and the event carries
        // 0 of 0.
        if (!reported_) emit();
    }

private:
    void emit() { events_.emit(bridge::events::kUploadProgress, {{"uploadId", id_}, {"sentBytes", sent_}, {"totalBytes", total_}}); }

    bridge::EventSink& events_;
    std::string id_;
    ProgressThrottle throttle_;
    std::uint64_t sent_ = 0;
    std::uint64_t total_ = 0;
    bool reported_ = false;
};

// An upload's hold on its id, given up when the upload ends, or when its work
// is dropped without running.
class Registration {
public:
    Registration(std::shared_ptr<Uploads> uploads, std::string id) : uploads_(std::move(uploads)), id_(std::move(id)) {}
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { release(); }

    void release() {
        // The pointer is emptied before finish() is called, which makes a second release() do
        // nothing. The upload's work releases early and the destructor releases again; by then the
        // id may belong to a newer upload, whose hold must not be dropped.
        if (uploads_) std::exchange(uploads_, nullptr)->finish(id_);
    }

private:
    std::shared_ptr<Uploads> uploads_;
    std::string id_;
};

constexpr char kTaskListPath[] = "/api/v1/tasks";
// A watch waits at most this long at a time, and polls no more often than
// its shortest interval.
constexpr std::int64_t kLongestWatchWaitMs = 10 * 60 * 1000;
constexpr std::int64_t kShortestWatchIntervalMs = 100;

// Reads a required wait in milliseconds. The upper bound is 10 * 60 * 1000 = 600000, so with
// `shortest` 100 the expected range reads "an integer from 100 to 600000".
Result<std::chrono::milliseconds> watch_wait(const Arguments& in, const char* name, std::int64_t shortest) {
    auto wait = in.take(name, [shortest](const nlohmann::json* value, const char*) {
        return args::optional_integer(value, shortest, kLongestWatchWaitMs,
                                      "an integer from " + std::to_string(shortest) + " to " + std::to_string(kLongestWatchWaitMs));
    });
    if (!wait) return wait.failure();
    // The decoder used above treats the value as optional, so an empty result is turned into the
    // missing-field failure here; past this line the inner optional holds a number.
    if (!wait.value()) return in.invalid(name, args::missing_field(name).text);
    return std::chrono::milliseconds(*wait.value());
}

// Answers with a change only for a status from 200 to 299 whose body the reader can make one of. A
// 304 or 500, or a body the reader gives nothing for, falls through to the plain response, so the
// page still sees status and body. A call that got no response fails with its error.
bridge::CommandReply task_list_reply(const Result<RelayResponse>& answer, TaskListReader& reader, bool full) {
    if (!answer) return bridge::CommandReply::failure(answer.error());
    const auto& response = answer.value();
    if (response.status >= 200 && response.status <= 299) {
        if (auto change = reader.read(response.body, full)) {
            nlohmann::ordered_json out;
            out["status"] = response.status;
            out["contentType"] = response.content_type;
            out["change"] = to_json(*change);
            return bridge::json_reply(out);
        }
    }
    return bridge::json_reply(to_json(response));
}

}  // namespace

// `bodies` and `events` are captured by reference and must outlive the table and every Work taken
// from it. The shared pointers are copied into the handlers and their work, so that state lasts as
// long as either does.
std::vector<bridge::Command> commands(const RelayBodies& bodies, bridge::EventSink& events) {
    auto uploads = std::make_shared<Uploads>();
    auto task_list = std::make_shared<TaskListReader>();
    auto watches = std::make_shared<TaskListWatches>();
    return {
        {"upload_asset_native", Placement::worker,
         [&bodies, &events, uploads](const Arguments& in) -> Result<Work> {
             auto decoded = texts(in, {"gatewayUrl", "accessToken", "filePath", "fileNameOverride", "assetKind"});
             if (!decoded) return decoded.failure();
             auto id = in.take("uploadId", args::optional_text);
             if (!id) return id.failure();
             auto& v = decoded.value();
             UploadAssetArgs request{std::move(v[0]), std::move(v[1]), std::move(v[2]), std::move(v[3]),
                                     std::move(v[4])};
             if (!id.value()) {
                 // Without an id there is nothing to cancel by or to label events with, so the
                 // upload runs with an empty control and is not registered.
                 return bridge::answer_with([&bodies, request = std::move(request)] {
                     return bridge::record_reply(bodies.upload_asset_native(request, {}));
                 });
             }
             // Known from the moment the call is taken, so a cancel_upload
             // sent right after it always finds it.
             const std::string upload_id = *id.value();
             auto signal = uploads->start(upload_id);
             if (!signal) return in.invalid("uploadId", "an upload with this id is already running");
             auto registration = std::make_shared<Registration>(uploads, upload_id);
             return bridge::answer_with([&bodies, &events, registration, upload_id, signal, request = std::move(request)] {
                 // The id is free again before the page hears the answer.
                 struct Finished {
                     // Destroyed after the reply value has been built and before the work returns,
                     // also when the upload throws. Relying on the Registration's own destructor
                     // would keep the id taken until the work itself is destroyed.
                     Registration& registration;
                     ~Finished() { registration.release(); }
                 } finished{*registration};
                 ProgressEvents progress(events, upload_id);
                 // Borrows `progress` and the raw signal, so it is valid only during the call
                 // below; the captured `signal` keeps the latter alive.
                 const TransferControl control{
                     [&progress](std::uint64_t sent, std::uint64_t total) { progress.update(sent, total); },
                     signal.get()};
                 auto answer = bodies.upload_asset_native(request, control);
                 // A failed upload gets no closing progress event; its reply alone tells the page.
                 if (answer) progress.finish();
                 return bridge::record_reply(answer);
             });
         }},
        {"post_json_native", Placement::worker,
         [&bodies](const Arguments& in) -> Result<Work> {
             auto decoded = texts(in, {"gatewayUrl", "accessToken", "path", "payloadJson"});
             if (!decoded) return decoded.failure();
             auto& v = decoded.value();
             PostJsonArgs request{std::move(v[0]), std::move(v[1]), std::move(v[2]), std::move(v[3])};
             return bridge::answer_with(
                 [&bodies, request = std::move(request)] { return bridge::record_reply(bodies.post_json_native(request)); });
         }},
        {"read_task_list_native", Placement::worker,
         [&bodies, task_list](const Arguments& in) -> Result<Work> {
             auto decoded = texts(in, {"gatewayUrl", "accessToken"});
             if (!decoded) return decoded.failure();
             auto full = in.take("full", [](const nlohmann::json* value, const char*) { return args::flag(value, false); });
             if (!full) return full.failure();
             auto& v = decoded.value();
             GetJsonArgs request{std::move(v[0]), std::move(v[1]), kTaskListPath};
             // Uses the same reader as the watch command, so both go through one shared state.
             return bridge::answer_with([&bodies, task_list, full = full.value(), request = std::move(request)] {
                 return task_list_reply(bodies.get_json_native(request), *task_list, full);
             });
         }},
        {"watch_task_list_native", Placement::worker,
         [&bodies, &events, task_list, watches](const Arguments& in) -> Result<Work> {
             auto decoded = texts(in, {"gatewayUrl", "accessToken", "watchId"});
             if (!decoded) return decoded.failure();
             auto delay = watch_wait(in, "delayMs", 0);
             if (!delay) return delay.failure();
             auto interval = watch_wait(in, "intervalMs", kShortestWatchIntervalMs);
             if (!interval) return interval.failure();
             auto& v = decoded.value();
             GetJsonArgs request{std::move(v[0]), std::move(v[1]), kTaskListPath};
             std::string id = std::move(v[2]);
             auto stop = watches->start(id);
             // Answered at once: the call says the watch runs, and its changes and end come as events, to
             // whichever document is shown by then. A call held for minutes would outlive what
             // the engine lent its message, and the document that sent it.
             return Work([&bodies, &events, task_list, watches, stop, id = std::move(id), request = std::move(request),
                          timing = WatchTiming{delay.value(), interval.value()}](bridge::ReplySink reply) {
                 // The only use of `reply`: whatever happens to the watch from here on can reach
                 // the page only as an event.
                 reply(bridge::null_reply());
                 const auto announce = [&events, &id](nlohmann::ordered_json said) {
                     // Converted from the ordered form to plain json, which sorts its keys; the id
                     // is added afterwards so that the page can tell watches apart.
                     nlohmann::json payload(std::move(said));
                     payload["watchId"] = id;
                     events.emit(bridge::events::kTaskListWatch, std::move(payload));
                 };
                 // Keeps the worker until the watch ends, announcing each change on the way; the
                 // value returned describes the end.
                 const auto end = watch_task_list([&] { return bodies.get_json_native(request); }, *task_list, *stop,
                                                  timing, [&](WatchedChange watched) { announce(to_json(watched)); });
                 // Deregistered before the end is announced, so a page that starts a new watch on
                 // hearing it does not meet the old one. The handle, not the id, names the run
                 // that is over.
                 watches->finish(stop);
                 announce(to_json(end));
             });
         }},
        {"stop_task_list_watch", Placement::main,
         [watches](const Arguments& in) -> Result<Work> {
             auto id = in.take("watchId", args::text);
             if (!id) return id.failure();
             return bridge::answer_with([watches, id = std::move(id).value()] {
                 watches->stop(id);
                 return bridge::null_reply();
             });
         }},
        {"cancel_upload", Placement::main,
         [uploads](const Arguments& in) -> Result<Work> {
             // Runs on the main thread and so needs no worker, which the upload itself may be
             // occupying. The reply is null whatever cancel() did; the outcome shows in the
             // upload's own reply.
             auto id = in.take("uploadId", args::text);
             if (!id) return id.failure();
             return bridge::answer_with([uploads, id = std::move(id).value()] {
                 uploads->cancel(id);
                 return bridge::null_reply();
             });
         }},
    };
}

}  // namespace vantorel::relay
