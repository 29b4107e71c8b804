#include "main/host_commands.hpp"

#include "files/local_files.hpp"
#include "preferences/preferences.hpp"
#include "relay/relay.hpp"
#include "session/session_store.hpp"

namespace vantorel {
namespace {

class HostCommands final : public CommandBodies {
public:
    HostCommands(const HostCommandsConfig& config, PlatformServices services)
        : services_(std::move(services)),
          session_(*services_.folders, *services_.protection, config.app_id),
          preferences_(*services_.folders, config.app_id),
          download_folder_(*services_.folders, preferences_, *services_.dialogs),
          files_(*services_.dialogs, *services_.file_manager, preferences_, download_folder_) {}

    Result<std::optional<std::string>> get_default_download_dir() override { return download_folder_.get(); }
    Result<std::optional<std::string>> choose_default_download_dir() override { return download_folder_.choose(); }

    Result<std::optional<AuthState>> load_auth_state() override { return session_.load(); }
    Result<void> save_auth_state(const AuthState& state) override { return session_.save(state); }
    Result<void> clear_auth_state() override { return session_.clear(); }

    Result<std::optional<std::string>> pick_file(const std::string& title,
                                                 const std::vector<std::string>& accept) override {
        return files_.pick_file(title, accept);
    }
    Result<LocalFilePayload> read_local_file(const std::string& path,
                                             const std::optional<std::string>& file_name_override) override {
        return files_.read_local_file(path, file_name_override);
    }
    Result<std::string> save_download_file(const std::string& file_name,
                                           const std::vector<std::uint8_t>& bytes) override {
        return files_.save_download_file(file_name, bytes);
    }
    Result<void> open_path(const std::string& path) override { return files_.open_path(path); }

    Result<RelayUploadResponse> upload_asset_native(const UploadAssetArgs& args) const override {
        return relay::upload_asset(args);
    }
    Result<RelayResponse> post_json_native(const PostJsonArgs& args) const override {
        return relay::post_json(args);
    }

private:
    PlatformServices services_;
    session::SessionStore session_;
    preferences::PreferencesFile preferences_;
    preferences::DownloadFolder download_folder_;
    files::LocalFiles files_;
};

}  // namespace

std::unique_ptr<CommandBodies> make_host_commands(const HostCommandsConfig& config) {
    auto folders = platform::make_xdg_folders();
    // The key stays on this machine even where settings roam.
    auto local = folders->local_app_data();
    auto protection = platform::make_key_file_protection(local ? std::optional(*local / config.app_id) : std::nullopt);
    return make_host_commands(config, {std::move(folders), std::move(protection), platform::make_file_dialogs(),
                                       platform::make_file_manager()});
}

std::unique_ptr<CommandBodies> make_host_commands(const HostCommandsConfig& config, PlatformServices services) {
    return std::make_unique<HostCommands>(config, std::move(services));
}

}  // namespace vantorel
