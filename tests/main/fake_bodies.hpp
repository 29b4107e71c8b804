/*
 * Replaces the host's command bodies, event sink and executor, so that command tests run on one
 * thread with known answers. The command table is built over FakeBodies, which records what it is
 * handed and returns preset values, while RecordingEvents keeps what the commands emit.
 * ManualExecutor holds queued jobs until a test runs them. The table refers to the bodies and
 * events it was built over, so both must outlive it.
 */
#pragma once
// Command bodies that record what dispatch handed them and answer from
// values the test sets.

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/commands.hpp"
#include "main/host_commands.hpp"

namespace vantorel::testing {

using files::LocalFilePayload;
using relay::GetJsonArgs;
using relay::PostJsonArgs;
using relay::RelayResponse;
using relay::RelayUploadResponse;
using relay::UploadAssetArgs;
using session::AuthState;

// One object fills all four body roles in table_over. The upload, POST and GET bodies do not add
// to `calls`; they keep their latest arguments in `upload`, `post` and `get`.
class FakeBodies final : public HostCommands {
public:
    std::vector<std::string> calls;
    AuthState saved;
    std::vector<std::uint8_t> saved_bytes;
    std::vector<std::string> accept;
    std::optional<std::string> name_override;
    UploadAssetArgs upload;
    PostJsonArgs post;
    GetJsonArgs get;
    std::deque<Result<RelayResponse>> get_answers;  // answered in order, one per GET
    bool throw_on_load = false;
    // Tells whether the latest upload was handed a cancel token.
    bool upload_cancellable = false;
    std::vector<std::uint64_t> progress_steps;  // reported by the upload, in order

    Result<std::optional<std::string>> get_default_download_dir() override {
        calls.push_back("get_default_download_dir");
        return std::optional<std::string>("/home/u/下载");
    }
    Result<std::optional<std::string>> choose_default_download_dir() override {
        calls.push_back("choose_default_download_dir");
        // An empty optional is still a success, and it is answered as null.
        return std::optional<std::string>{};
    }
    Result<std::optional<AuthState>> load_auth_state() override {
        calls.push_back("load_auth_state");
        // The call is recorded before the throw, so a test can tell a body that threw from one
        // that never ran.
        if (throw_on_load) throw std::runtime_error("disk on fire");
        // The quote inside the token makes the reply depend on correct JSON escaping.
        return std::optional<AuthState>(AuthState{"u1", "a\"1", "r1"});
    }
    Result<void> save_auth_state(const AuthState& state) override {
        calls.push_back("save_auth_state");
        saved = state;
        return {};
    }
    Result<void> clear_auth_state() override {
        calls.push_back("clear_auth_state");
        // Fails every time, but is recorded as a call like the others.
        return Failure{"Permission denied (os error 13)"};
    }
    void user_acted() override { calls.push_back("user_acted"); }
    Result<std::optional<std::string>> pick_file(const std::string&, const std::vector<std::string>& list) override {
        calls.push_back("pick_file");
        accept = list;
        return std::optional<std::string>("/tmp/a b.png");
    }
    Result<LocalFilePayload> read_local_file(const std::string&, const std::optional<std::string>& name) override {
        calls.push_back("read_local_file");
        name_override = name;
        return LocalFilePayload{"f", "f.png", "image/png", {1, 2}};
    }
    Result<std::string> save_download_file(const std::string&, const std::vector<std::uint8_t>& bytes) override {
        calls.push_back("save_download_file");
        saved_bytes = bytes;
        return std::string("/tmp/out.png");
    }
    void open_path(const std::string&, platform::FileManager::Done done) override {
        calls.push_back("open_path");
        // Completes before returning, so open_path needs no later step to settle.
        done({});
    }
    Result<RelayUploadResponse> upload_asset_native(const UploadAssetArgs& args,
                                                    const relay::TransferControl& control) const override {
        // The method is const in the interface, so recording needs this cast. It is well defined
        // only while the FakeBodies object itself is not const.
        auto& self = const_cast<FakeBodies&>(*this);
        self.upload = args;
        self.upload_cancellable = control.cancel != nullptr;
        for (std::uint64_t sent : progress_steps) {
            // Checked before each step, so a token cancelled before the start gives no progress at
            // all. With no steps set, the loop is skipped and even a cancelled upload succeeds.
            if (control.cancel != nullptr && control.cancel->cancelled()) return Failure{"upload_cancelled"};
            if (control.progress) control.progress(sent, 4);
        }
        return RelayUploadResponse{201, "{}", "application/json", 4};
    }
    Result<RelayResponse> post_json_native(const PostJsonArgs& args) const override {
        const_cast<FakeBodies*>(this)->post = args;
        return Failure{"error sending request for url (http://127.0.0.1:1/api/v1/tasks)"};
    }
    Result<RelayResponse> get_json_native(const GetJsonArgs& args) const override {
        auto& self = const_cast<FakeBodies&>(*this);
        self.get = args;
        // Popping from an empty deque is undefined behaviour, so a GET beyond the prepared answers
        // fails with this text.
        if (self.get_answers.empty()) return Failure{"error sending request for url (http://127.0.0.1:1/api/v1/tasks)"};
        auto answer = std::move(self.get_answers.front());
        self.get_answers.pop_front();
        return answer;
    }
};

// The events the commands emitted, in order.
class RecordingEvents final : public bridge::EventSink {
public:
    std::vector<std::pair<std::string, nlohmann::json>> emitted;
    void emit(std::string_view name, nlohmann::json payload) override { emitted.emplace_back(name, std::move(payload)); }
};

// The host's commands over `bodies`.
inline bridge::CommandTable table_over(FakeBodies& bodies, bridge::EventSink& events) {
    bridge::CommandTable table;
    // Throws because a table with a refused group would make later checks misleading.
    if (!add_host_commands(table, {bodies, bodies, bodies, bodies, events})) throw std::logic_error("duplicate command");
    return table;
}

// Runs background jobs when told to, so tests see that the reply waits for
// the main loop.
class ManualExecutor final : public bridge::Executor {
public:
    std::vector<std::function<void()>> background;
    std::vector<std::function<void()>> ordered;
    std::vector<std::function<void()>> main;

    void run_in_background(std::function<void()> job) override { background.push_back(std::move(job)); }
    void run_in_order(std::function<void()> job) override { ordered.push_back(std::move(job)); }
    void run_on_main(std::function<void()> job) override { main.push_back(std::move(job)); }

    // Repeats until all three queues are empty, because jobs can queue more work. A background job
    // that posts its reply to `main` is settled in the same round, as `main` runs last. A job that
    // always queues another would keep this from returning.
    void drain() {
        while (!background.empty() || !ordered.empty() || !main.empty()) {
            // Each queue is moved out before its jobs run, so a job that adds work grows the
            // member and not the vector being iterated. The clear gives the moved-from vector a
            // known empty state.
            auto jobs = std::move(background);
            background.clear();
            for (auto& job : jobs) job();
            auto queued = std::move(ordered);
            ordered.clear();
            for (auto& job : queued) job();
            auto posted = std::move(main);
            main.clear();
            for (auto& job : posted) job();
        }
    }
};

}  // namespace vantorel::testing
