#pragma once
// The real command bodies: the session store, preferences, local files and the
// gateway relay wired to this platform's services.

#include <memory>
#include <string>

#include "main/command_bodies.hpp"

namespace vantorel {

struct HostCommandsConfig {
    std::string app_id;  // names the per-user data folder
};

std::unique_ptr<CommandBodies> make_host_commands(const HostCommandsConfig& config);

}  // namespace vantorel
