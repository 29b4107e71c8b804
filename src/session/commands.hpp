#pragma once
// The session commands: load_auth_state, save_auth_state, clear_auth_state,
// all on the main thread so that no two of them ever touch the file at once.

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
};

// `bodies` must outlive the table.
std::vector<bridge::Command> commands(SessionBodies& bodies);

}  // namespace vantorel::session
