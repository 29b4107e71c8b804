#pragma once
// The session commands: load_auth_state, save_auth_state, clear_auth_state.
// Reaching the protection key may wait on the desktop's keyring (a prompt to
// unlock it, a keyring that does not answer), so they run off the main
// thread, all on one queue: no two of them touch the file at once, and they
// take effect in the order the page called them. Load and save take an
// optional `userAction`, true when the user has just acted (signed in, asked
// to reconnect); a keyring prompt the user refused is shown again only then,
// never for the reads the page makes on its own.

#include <optional>
#include <vector>

#include "bridge/commands.hpp"
#include "core/result.hpp"
#include "session/auth_state.hpp"

namespace vantorel::session {

// What the commands do: the session store, or a fake in tests.
class SessionBodies {
public:
    virtual ~SessionBodies() = default;
    virtual Result<std::optional<AuthState>> load_auth_state() = 0;
    virtual Result<void> save_auth_state(const AuthState& state) = 0;
    virtual Result<void> clear_auth_state() = 0;
    // The user has just acted; runs right before that call's load or save.
    virtual void user_acted() = 0;
};

// `bodies` must outlive the table.
std::vector<bridge::Command> commands(SessionBodies& bodies);

}  // namespace vantorel::session
