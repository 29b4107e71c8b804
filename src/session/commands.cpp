#include "session/commands.hpp"

namespace vantorel::session {

using bridge::Arguments;
using bridge::Placement;
using bridge::Work;

std::vector<bridge::Command> commands(SessionBodies& bodies) {
    return {
        {"load_auth_state", Placement::main,
         [&bodies](const Arguments&) -> Result<Work> {
             return bridge::answer_with([&bodies] {
                 auto loaded = bodies.load_auth_state();
                 if (!loaded) return bridge::CommandReply::failure(loaded.error());
                 if (!loaded.value()) return bridge::null_reply();
                 return bridge::json_reply(to_json(*loaded.value()));
             });
         }},
        {"save_auth_state", Placement::main,
         [&bodies](const Arguments& in) -> Result<Work> {
             auto state = in.take("state", auth_state_argument);
             if (!state) return state.failure();
             return bridge::answer_with(
                 [&bodies, state = std::move(state).value()] { return bridge::unit_reply(bodies.save_auth_state(state)); });
         }},
        {"clear_auth_state", Placement::main,
         [&bodies](const Arguments&) -> Result<Work> {
             return bridge::answer_with([&bodies] { return bridge::unit_reply(bodies.clear_auth_state()); });
         }},
    };
}

}  // namespace vantorel::session
