#pragma once
// The real command bodies: the session store, preferences, local files and the
// gateway relay wired to this platform's services.

#include <memory>
#include <string>

#include "main/command_bodies.hpp"
#include "platform/dialogs.hpp"
#include "platform/file_manager.hpp"
#include "platform/folders.hpp"
#include "platform/protection.hpp"

namespace vantorel {

struct HostCommandsConfig {
    std::string app_id;  // names the per-user data folder
};

// What the bodies need from the system; tests put their own in.
struct PlatformServices {
    std::unique_ptr<platform::KnownFolders> folders;
    std::unique_ptr<platform::DataProtection> protection;
    std::unique_ptr<platform::FileDialogs> dialogs;
    std::unique_ptr<platform::FileManager> file_manager;
};

// With this system's own services; the dialogs need the GTK main loop.
std::unique_ptr<CommandBodies> make_host_commands(const HostCommandsConfig& config);
std::unique_ptr<CommandBodies> make_host_commands(const HostCommandsConfig& config, PlatformServices services);

}  // namespace vantorel
