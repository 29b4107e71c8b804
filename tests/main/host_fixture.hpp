#pragma once
// A host with its own temporary home: XDG folders under a fresh directory,
// the real file system and key-file protection, scripted dialogs and a
// recording file manager, all reached through the command bodies.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/host_commands.hpp"
#include "support/temporary_directory.hpp"
#include "platform/linux/xdg_folders.hpp"
#include "platform/posix/file_system.hpp"
#include "platform/posix/key_protection.hpp"

namespace vantorel::testing {

using session::AuthState;

inline constexpr char kAppId[] = "com.vantorel.test";
// Nothing listens on the discard port: a call the host lets through fails
// in the HTTP layer, not with "builder error".
inline constexpr char kGatewayUrl[] = "http://127.0.0.1:9";

class ScriptedDialogs final : public platform::FileDialogs {
public:
    std::deque<std::optional<fs::path>> answers;  // front answers the next dialog; empty: cancel
    std::vector<platform::OpenFileRequest> opened;
    std::vector<platform::SaveFileRequest> saved;
    std::vector<platform::FolderRequest> folders;

    platform::DialogAnswer open_file(const platform::OpenFileRequest& request) override {
        opened.push_back(request);
        return next();
    }
    platform::DialogAnswer save_file(const platform::SaveFileRequest& request) override {
        saved.push_back(request);
        return next();
    }
    platform::DialogAnswer choose_folder(const platform::FolderRequest& request) override {
        folders.push_back(request);
        return next();
    }
    std::size_t shown() const { return opened.size() + saved.size() + folders.size(); }

private:
    std::optional<fs::path> next() {
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

class RecordingFileManager final : public platform::FileManager {
public:
    std::vector<std::pair<std::string, fs::path>> calls;  // "folder" or "item"
    std::optional<std::string> failure;

    Result<void> open_folder(const fs::path& folder) override { return record("folder", folder); }
    void show_item(const fs::path& item, Done done) override { done(record("item", item)); }

private:
    Result<void> record(const char* kind, const fs::path& path) {
        calls.emplace_back(kind, path);
        if (failure) return Failure{*failure};
        return {};
    }
};

class HostFixture : public ::testing::Test {
protected:
    HostFixture() {
        environment_["HOME"] = (root_.path() / "home").string();
        environment_["XDG_CONFIG_HOME"] = (root_.path() / "config").string();
        environment_["XDG_DATA_HOME"] = (root_.path() / "data").string();
        write_text(machine_id_file(), "0123456789abcdef0123456789abcdef\n");
    }

    // Built on first use, so a test can change the environment beforehand.
    HostCommands& host() {
        if (!host_) host_ = make_host(machine_id_file());
        return *host_;
    }

    std::unique_ptr<HostCommands> make_host(const fs::path& machine_id) {
        auto environment = environment_;
        auto folders =
            platform::linux_backend::make_xdg_folders([environment](std::string_view name) -> std::optional<std::string> {
                const auto found = environment.find(std::string(name));
                if (found == environment.end()) return std::nullopt;
                return found->second;
            });
        auto local = folders->local_app_data();
        auto protection = make_protection(local ? std::optional(*local / kAppId) : std::nullopt, machine_id);
        auto dialogs = std::make_unique<ScriptedDialogs>();
        auto file_manager = std::make_unique<RecordingFileManager>();
        dialogs_ = dialogs.get();
        file_manager_ = file_manager.get();
        return make_host_commands({kAppId, kGatewayUrl, &granted_}, {make_file_system(), std::move(folders),
                                             std::move(protection), std::move(dialogs), std::move(file_manager)});
    }

    // The real file system unless a test steps in.
    virtual std::unique_ptr<platform::FileSystem> make_file_system() { return platform::posix::make_file_system(); }

    // Key-file protection unless a test keeps its key elsewhere.
    virtual std::unique_ptr<platform::DataProtection> make_protection(std::optional<fs::path> key_folder,
                                                                      const fs::path& machine_id) {
        return platform::posix::make_key_file_protection(std::move(key_folder), {machine_id});
    }

    // The answer of open_path, which the recording file manager gives at once.
    Result<void> open_path(const std::string& path) {
        std::optional<Result<void>> answer;
        host().open_path(path, [&](Result<void> opened) { answer = std::move(opened); });
        if (!answer) return Failure{"open_path did not answer"};
        return *answer;
    }

    // Hands a path over as a user does: chosen in the open dialog.
    void hand_over(const fs::path& path) {
        dialogs().answers.push_back(path);
        ASSERT_TRUE(host().pick_file("t", {}).ok());
    }

    ScriptedDialogs& dialogs() {
        host();
        return *dialogs_;
    }
    RecordingFileManager& file_manager() {
        host();
        return *file_manager_;
    }

    fs::path machine_id_file() const { return root_.path() / "machine-id"; }
    fs::path app_folder() const { return root_.path() / "config" / kAppId; }
    fs::path store_file() const { return app_folder() / "auth-state.bin"; }
    fs::path preferences_file() const { return app_folder() / "client-preferences.json"; }
    fs::path downloads() const { return root_.path() / "home" / "Downloads"; }
    fs::path scratch() const { return root_.path() / "scratch"; }

    void set_environment(const std::string& name, std::optional<std::string> value) {
        if (value)
            environment_[name] = *value;
        else
            environment_.erase(name);
    }

    TemporaryDirectory root_;
    platform::GrantedPaths granted_;
    std::map<std::string, std::string> environment_;

private:
    std::unique_ptr<HostCommands> host_;
    ScriptedDialogs* dialogs_ = nullptr;
    RecordingFileManager* file_manager_ = nullptr;
};

}  // namespace vantorel::testing
