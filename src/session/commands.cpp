/*
 * Builds the table of session commands. Handlers decode their arguments up front, so a bad one
 * fails before any work exists; the returned work owns the decoded values and calls the bodies
 * when it runs. Handlers and work hold `bodies` by reference, so it must outlive both.
 */
#include "session/commands.hpp"

namespace vantorel::session {

using bridge::Arguments;
using bridge::Placement;
using bridge::Work;

namespace {

// Absent from the page's own reads; true only where the user has just acted.
Result<bool> user_action(const Arguments& in) {
    return in.take("userAction",
                   [](const nlohmann::json* value, const char*) { return bridge::args::flag(value, false); });
}

}  // namespace

std::vector<bridge::Command> commands(SessionBodies& bodies) {
    return {
        {"load_auth_state", Placement::queued,
         [&bodies](const Arguments& in) -> Result<Work> {
             auto acted = user_action(in);
             if (!acted) return acted.failure();
             return bridge::answer_with([&bodies, acted = *acted] {
                 // Comes before the load, so the user's action counts even when the load then
                 // fails.
                 if (acted) bodies.user_acted();
                 auto loaded = bodies.load_auth_state();
                 if (!loaded) return bridge::CommandReply::failure(loaded.error());
                 // A load that succeeds without a state answers null, which keeps it distinct from
                 // a failure.
                 if (!loaded.value()) return bridge::null_reply();
                 return bridge::json_reply(to_json(*loaded.value()));
             });
         }},
        {"save_auth_state", Placement::queued,
         [&bodies](const Arguments& in) -> Result<Work> {
             // Decoded before the flag, so when both arguments are bad the failure returned is the
             // one for `state`.
             auto state = in.take("state", auth_state_argument);
             if (!state) return state.failure();
             auto acted = user_action(in);
             if (!acted) return acted.failure();
             return bridge::answer_with([&bodies, state = std::move(state).value(), acted = *acted] {
                 if (acted) bodies.user_acted();
                 return bridge::unit_reply(bodies.save_auth_state(state));
             });
         }},
        {"clear_auth_state", Placement::queued,
         [&bodies](const Arguments&) -> Result<Work> {
             return bridge::answer_with([&bodies] { return bridge::unit_reply(bodies.clear_auth_state()); });
         }},
    };
}

}  // namespace vantorel::session
