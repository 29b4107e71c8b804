/*
 * Composes the objects that answer the host's commands and registers those commands in one table.
 * make_host_commands builds a single object over the platform services; it implements all four
 * body interfaces, so the same object can fill the four body references of CommandBodies. Session,
 * preference and file calls go straight on to the member that does the work, while relay calls
 * must first pass a check of their target URL. add_host_commands gathers the rows of the command
 * folders, bound to the given bodies, and stops at the first group the table refuses.
 */
#include "main/host_commands.hpp"

#include "config/release_config.hpp"
#include "files/local_files.hpp"
#include "preferences/preferences.hpp"
#include "relay/gateway_url.hpp"
#include "relay/relay.hpp"
#include "session/session_store.hpp"

namespace vantorel {
namespace {

class RealHostCommands final : public HostCommands {
public:
    // config.granted is dereferenced here, so it must not be null. The initializers read services_
    // rather than the parameter, whose pointers are empty after the move.
    RealHostCommands(const HostCommandsConfig& config, PlatformServices services)
        : services_(std::move(services)),
          session_(*services_.folders, *services_.files, *services_.protection, config.app_id),
          preferences_(*services_.folders, *services_.files, config.app_id),
          download_folder_(*services_.folders, *services_.files, preferences_, *services_.dialogs),
          granted_(*config.granted),
          files_(*services_.files, *services_.dialogs, *services_.file_manager, preferences_, download_folder_,
                 granted_),
          relay_hosts_(config.gateway_url),
          relay_(*services_.files, relay_hosts_) {}

    Result<std::optional<std::string>> get_default_download_dir() override { return download_folder_.get(); }
    Result<std::optional<std::string>> choose_default_download_dir() override { return download_folder_.choose(); }

    Result<std::optional<session::AuthState>> load_auth_state() override { return session_.load(); }
    Result<void> save_auth_state(const session::AuthState& state) override { return session_.save(state); }
    Result<void> clear_auth_state() override { return session_.clear(); }
    void user_acted() override { session_.user_acted(); }

    Result<std::optional<std::string>> pick_file(const std::string& title,
                                                 const std::vector<std::string>& accept) override {
        return files_.pick_file(title, accept);
    }
    Result<files::LocalFilePayload> read_local_file(const std::string& path,
                                                    const std::optional<std::string>& file_name_override) override {
        return files_.read_local_file(path, file_name_override);
    }
    Result<std::string> save_download_file(const std::string& file_name,
                                           const std::vector<std::uint8_t>& bytes) override {
        return files_.save_download_file(file_name, bytes);
    }
    void open_path(const std::string& path, platform::FileManager::Done done) override {
        files_.open_path(path, std::move(done));
    }

    Result<relay::RelayUploadResponse> upload_asset_native(const relay::UploadAssetArgs& args,
                                                           const relay::TransferControl& control) const override {
        // The file first: a path never handed over answers as a missing file,
        // whatever the URL.
        auto file = granted_.open(args.file_path, *services_.files);
        if (!file) return file.failure();
        // The arguments bring their own gateway URL, so the address derived from it has to pass
        // the check before the relay is called.
        if (auto reachable = relay_hosts_.check(relay::asset_upload_url(args.gateway_url)); !reachable)
            return reachable.failure();
        // The local `file` keeps the opened file until upload_asset returns; one * takes the value
        // out of the Result, the other reaches the file.
        return relay_.upload_asset(args, **file, control);
    }
    Result<relay::RelayResponse> post_json_native(const relay::PostJsonArgs& args) const override {
        // The URL checked is the gateway joined with the path, not the gateway alone; when it is
        // refused, post_json is not called.
        if (auto reachable = relay_hosts_.check(relay::gateway_path_url(args.gateway_url, args.path)); !reachable)
            return reachable.failure();
        return relay_.post_json(args);
    }
    Result<relay::RelayResponse> get_json_native(const relay::GetJsonArgs& args) const override {
        if (auto reachable = relay_hosts_.check(relay::gateway_path_url(args.gateway_url, args.path)); !reachable)
            return reachable.failure();
        return relay_.get_json(args);
    }

private:
    // Declared first, so it is built before the members whose initializers dereference its
    // pointers, and destroyed after them.
    PlatformServices services_;
    session::SessionStore session_;
    preferences::PreferencesFile preferences_;
    preferences::DownloadFolder download_folder_;
    // Must stay above files_, whose initializer uses this reference.
    platform::GrantedPaths& granted_;
    files::LocalFiles files_;
    // Must stay above relay_, which is constructed with it.
    platform::RelayHosts relay_hosts_;
    relay::Relay relay_;
};

bridge::Command client_version_command() {
    // Arguments are ignored, so none can make this command fail. The outer function only prepares
    // the work; the inner one produces the reply.
    return {"get_client_version", bridge::Placement::main, [](const bridge::Arguments&) -> Result<bridge::Work> {
                return bridge::answer_with([] { return bridge::json_reply(build::kVersion); });
            }};
}

}  // namespace

std::unique_ptr<HostCommands> make_host_commands(const HostCommandsConfig& config, PlatformServices services) {
    return std::make_unique<RealHostCommands>(config, std::move(services));
}

Result<void> add_host_commands(bridge::CommandTable& table, const CommandBodies& bodies) {
    // Elements of an initializer list are const, so `rows` is a copy and the move below empties
    // only that copy.
    for (auto rows : {std::vector<bridge::Command>{client_version_command()}, preferences::commands(bodies.preferences),
                      session::commands(bodies.session), files::commands(bodies.files), relay::commands(bodies.relay, bodies.events)}) {
        // Groups added before a refusal stay in the table, so after a failure it is only partly
        // filled.
        if (auto added = table.add(std::move(rows)); !added) return added;
    }
    return {};
}

}  // namespace vantorel
