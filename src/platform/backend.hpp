#pragma once
// The factories of the one system the program is built for. Exactly one
// backend library (the one VANTOREL_PLATFORM names) defines make_backend();
// the executable's composition calls it and nothing below it does.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/commands.hpp"
#include "bridge/events.hpp"
#include "core/environment.hpp"
#include "core/result.hpp"
#include "platform/clipboard.hpp"
#include "platform/dialogs.hpp"
#include "platform/disk.hpp"
#include "platform/file_manager.hpp"
#include "platform/file_system.hpp"
#include "platform/folders.hpp"
#include "platform/notifications.hpp"
#include "platform/programs.hpp"
#include "platform/protection.hpp"
#include "platform/shell.hpp"

namespace vantorel::platform {

// Where the key behind data protection is kept: in the store the system
// offers for the user's secrets where one answers, otherwise in a key file.
struct ProtectionSettings {
    // The key file's folder; with none, and no other store, every operation
    // fails with "unknown path".
    std::optional<std::filesystem::path> key_folder;
    std::string label;   // what the user sees among their secrets: the product name
    std::string app_id;  // tells this program's key from every other secret
};

class Backend {
public:
    virtual ~Backend() = default;

    // Runs `job` on a new thread with the given stack size and waits for it.
    virtual Result<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& job) = 0;

    virtual std::unique_ptr<ShellBuilder> shell_builder() = 0;
    // Worker commands each on a thread of their own, answers on the main loop.
    virtual std::unique_ptr<bridge::Executor> executor() = 0;

    virtual std::unique_ptr<FileSystem> file_system() = 0;
    virtual std::unique_ptr<KnownFolders> known_folders(Environment environment) = 0;
    virtual std::unique_ptr<DataProtection> data_protection(ProtectionSettings settings) = 0;
    // Modal to the main window of the shell this backend built, one at a time.
    virtual std::unique_ptr<FileDialogs> file_dialogs() = 0;
    virtual std::unique_ptr<FileManager> file_manager() = 0;
    // Sent as `product_name`, grouped under `app_id`; activating one brings
    // the main window of the shell this backend built to the front.
    virtual std::unique_ptr<Notifications> notifications(const std::string& product_name,
                                                         const std::string& app_id) = 0;
    // Clipboard images go to a private folder named by `app_id`, emptied here
    // of what an earlier run left.
    virtual std::unique_ptr<Clipboard> clipboard(const std::string& app_id) = 0;
    virtual std::unique_ptr<Disk> disk() = 0;
    // Other programs run to completion: the self-check of a new version.
    virtual std::unique_ptr<Programs> programs() = 0;
    // Host-to-page events for the main window of the shell this backend builds.
    virtual bridge::EventSink& events() = 0;

    // The file of the running program, links resolved; nothing when the
    // system cannot tell.
    virtual std::optional<std::filesystem::path> running_program() = 0;
};

std::unique_ptr<Backend> make_backend();

}  // namespace vantorel::platform
