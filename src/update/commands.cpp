/*
 * Lets the page check for an update and have a chosen version downloaded and installed. Both
 * handlers decode their argument first and leave the long call to a closure placed on a worker.
 * During a download, a reporter local to that closure turns callbacks into events and merges small
 * pieces into larger steps. The callbacks point back to the reporter, so they must not be used
 * after download_and_install returns.
 */
#include "update/commands.hpp"

#include <cstdint>
#include <memory>

namespace vantorel::update {

using bridge::Arguments;
using bridge::CommandReply;
using bridge::Placement;
using bridge::Work;
namespace args = bridge::args;

namespace {

using Clock = std::chrono::steady_clock;

// A package arrives in many small pieces; the page hears of them at most
// this often, in steps whose lengths still add up to the whole package.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// Ten minutes in milliseconds, 600000, the longest time-out the page may ask for.
constexpr std::int64_t kLongestCheck = 10 * 60 * 1000;

// Turns the download's events into steps for the page, holding back the
// pieces that arrive within an interval of the last step sent.
class StepReporter {
public:
    explicit StepReporter(bridge::EventSink& events) : events_(events) {}

    // The callbacks are listed by position: start, piece, end. Each holds `this`, so the reporter
    // must stay in place while they are in use.
    DownloadEvents events() {
        return DownloadEvents{
            [this](std::optional<std::uint64_t> length) {
                nlohmann::json step{{"event", "Started"}};
                // An unknown length is left out of the step, not sent as 0.
                if (length) step["contentLength"] = *length;
                send(std::move(step));
            },
            [this](std::uint64_t chunk) {
                // Counted before the time test, so a held piece is kept for a later step. Pieces
                // of 1000, 2000 and 3000 bytes at 0, 40 and 120 ms give steps of 1000 and 5000:
                // the first is sent at once, the second waits.
                pending_ += chunk;
                const auto now = Clock::now();
                if (last_sent_ && now - *last_sent_ < kProgressInterval) return;
                last_sent_ = now;
                send_pending();
            },
            [this] {
                // Sends what the interval still held back, so the lengths add up before the page
                // hears the end.
                send_pending();
                send(nlohmann::json{{"event", "Finished"}});
            },
        };
    }

private:
    void send(nlohmann::json step) { events_.emit(bridge::events::kUpdateDownload, std::move(step)); }

    void send_pending() {
        if (pending_ == 0) return;
        send(nlohmann::json{{"event", "Progress"}, {"chunkLength", pending_}});
        pending_ = 0;
    }

    bridge::EventSink& events_;
    std::uint64_t pending_ = 0;
    std::optional<Clock::time_point> last_sent_;
};

}  // namespace

std::vector<bridge::Command> commands(UpdateBodies& bodies, bridge::EventSink& events) {
    return {
        {"shell:check_update", Placement::worker,
         [&bodies](const Arguments& in) -> Result<Work> {
             auto timeout = in.take("timeout", [](const nlohmann::json* value, const char*) {
                 return args::optional_integer(value, 1, kLongestCheck,
                                               "an integer of milliseconds from 1 to " + std::to_string(kLongestCheck));
             });
             if (!timeout) return timeout.failure();
             const auto limit =
                 timeout.value() ? std::chrono::milliseconds(*timeout.value()) : kDefaultCheckTimeout;
             return bridge::answer_with([&bodies, limit] {
                 // Two layers again: a failed check is an error, while a successful check with
                 // nothing on offer answers null.
                 auto offered = bodies.check_update(limit);
                 if (!offered) return CommandReply::failure(offered.error());
                 if (!*offered) return bridge::null_reply();
                 return bridge::json_reply(nlohmann::ordered_json{{"version", **offered}});
             });
         }},
        {"shell:download_and_install", Placement::worker,
         [&bodies, &events](const Arguments& in) -> Result<Work> {
             auto version = in.take("version", args::text);
             if (!version) return version.failure();
             return bridge::answer_with([&bodies, &events, version = std::move(version).value()] {
                 StepReporter reporter(events);
                 return bridge::unit_reply(bodies.download_and_install(version, reporter.events()));
             });
         }},
    };
}

}  // namespace vantorel::update
