#include "main/host_commands.hpp"

namespace vantorel {
namespace {

Failure not_available(const char* command) {
    return Failure{std::string("`") + command + "` is not available yet"};
}

class PendingCommands final : public CommandBodies {
public:
    Result<std::optional<std::string>> get_default_download_dir() override {
        return not_available("get_default_download_dir");
    }
    Result<std::optional<std::string>> choose_default_download_dir() override {
        return not_available("choose_default_download_dir");
    }
    Result<std::optional<AuthState>> load_auth_state() override { return not_available("load_auth_state"); }
    Result<void> save_auth_state(const AuthState&) override { return not_available("save_auth_state"); }
    Result<void> clear_auth_state() override { return not_available("clear_auth_state"); }
    Result<std::optional<std::string>> pick_file(const std::string&, const std::vector<std::string>&) override {
        return not_available("pick_file");
    }
    Result<LocalFilePayload> read_local_file(const std::string&, const std::optional<std::string>&) override {
        return not_available("read_local_file");
    }
    Result<std::string> save_download_file(const std::string&, const std::vector<std::uint8_t>&) override {
        return not_available("save_download_file");
    }
    Result<void> open_path(const std::string&) override { return not_available("open_path"); }
    Result<RelayUploadResponse> upload_asset_native(const UploadAssetArgs&) const override {
        return not_available("upload_asset_native");
    }
    Result<RelayResponse> post_json_native(const PostJsonArgs&) const override {
        return not_available("post_json_native");
    }
};

}  // namespace

std::unique_ptr<CommandBodies> make_host_commands(const HostCommandsConfig&) {
    return std::make_unique<PendingCommands>();
}

}  // namespace vantorel
