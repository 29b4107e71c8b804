#pragma once
// The seam between the bridge's dispatch and what the commands do. Dispatch
// decodes arguments and encodes answers; an implementation of this interface
// runs the bodies. Main-thread bodies are called on the main loop only; the
// two relay bodies are called from worker threads and must share no state.

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "main/command_records.hpp"

namespace vantorel {

class CommandBodies {
public:
    virtual ~CommandBodies() = default;

    virtual Result<std::optional<std::string>> get_default_download_dir() = 0;
    virtual Result<std::optional<std::string>> choose_default_download_dir() = 0;

    virtual Result<std::optional<AuthState>> load_auth_state() = 0;
    virtual Result<void> save_auth_state(const AuthState& state) = 0;
    virtual Result<void> clear_auth_state() = 0;

    // The real body never fails: a cancelled or failed dialog is nullopt.
    virtual Result<std::optional<std::string>> pick_file(const std::string& title,
                                                         const std::vector<std::string>& accept) = 0;
    virtual Result<LocalFilePayload> read_local_file(
        const std::string& path, const std::optional<std::string>& file_name_override) = 0;
    virtual Result<std::string> save_download_file(const std::string& file_name,
                                                   const std::vector<std::uint8_t>& bytes) = 0;
    virtual Result<void> open_path(const std::string& path) = 0;

    // Worker-thread bodies.
    virtual Result<RelayUploadResponse> upload_asset_native(const UploadAssetArgs& args) const = 0;
    virtual Result<RelayResponse> post_json_native(const PostJsonArgs& args) const = 0;
};

}  // namespace vantorel
