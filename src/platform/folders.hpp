#pragma once
// The per-user folders the host keeps its files in and offers as defaults.
// Each answer is an absolute path, or nullopt when the system cannot give one;
// callers turn nullopt into "unknown path" where the command needs the folder.

#include <filesystem>
#include <optional>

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

}  // namespace vantorel::platform
