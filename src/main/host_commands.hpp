#pragma once
// The host's own commands (the twelve of the bridge and cancel_upload): which
// bodies answer them and the one table that names them, composed from the rows
// of each command folder.

#include <memory>
#include <string>

#include "bridge/commands.hpp"
#include "bridge/events.hpp"
#include "core/result.hpp"
#include "files/commands.hpp"
#include "platform/dialogs.hpp"
#include "platform/file_manager.hpp"
#include "platform/file_system.hpp"
#include "platform/folders.hpp"
#include "platform/policy.hpp"
#include "platform/protection.hpp"
#include "preferences/commands.hpp"
#include "relay/commands.hpp"
#include "session/commands.hpp"

namespace vantorel {

struct HostCommandsConfig {
    std::string app_id;       // names the per-user data folder
    std::string gateway_url;  // the only origin the relay reaches
    // Files the user handed over; read_local_file and the upload reach no
    // other. Must outlive the bodies.
    platform::GrantedPaths* granted = nullptr;
};

// What the bodies need from the system; tests put their own in.
struct PlatformServices {
    std::unique_ptr<platform::FileSystem> files;
    std::unique_ptr<platform::KnownFolders> folders;
    std::unique_ptr<platform::DataProtection> protection;
    std::unique_ptr<platform::FileDialogs> dialogs;
    std::unique_ptr<platform::FileManager> file_manager;
};

// Every body of the twelve commands.
class HostCommands : public session::SessionBodies,
                     public preferences::PreferenceBodies,
                     public files::FileBodies,
                     public relay::RelayBodies {};

// The session store, the preferences, the local files and the relay over the given services.
std::unique_ptr<HostCommands> make_host_commands(const HostCommandsConfig& config, PlatformServices services);

struct CommandBodies {
    session::SessionBodies& session;
    preferences::PreferenceBodies& preferences;
    files::FileBodies& files;
    const relay::RelayBodies& relay;
    bridge::EventSink& events;  // the relay's upload progress
};

// get_client_version and the rows of every command folder. The bodies must
// outlive the table.
Result<void> add_host_commands(bridge::CommandTable& table, const CommandBodies& bodies);

}  // namespace vantorel
