#pragma once
// The per-user folders the host keeps its files in and offers as defaults.
// Each answer is an absolute path, or nullopt when the system cannot give one;
// callers turn nullopt into "unknown path" where the command needs the folder.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::platform {

class KnownFolders {
public:
    virtual ~KnownFolders() = default;

    // Settings that roam with the user: the session store and the preferences.
    virtual std::optional<std::filesystem::path> roaming_app_data() const = 0;
    // Data that stays on this machine: the protection key.
    virtual std::optional<std::filesystem::path> local_app_data() const = 0;
    // The user's Downloads folder, not checked to exist.
    virtual std::optional<std::filesystem::path> downloads() const = 0;
};

// Reads one environment variable; nullopt when unset.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

Environment process_environment();

// The XDG base and user directories, resolved afresh on every call from the
// given environment and the user-dirs.dirs file it points to.
std::unique_ptr<KnownFolders> make_xdg_folders(Environment environment = process_environment());

}  // namespace vantorel::platform
