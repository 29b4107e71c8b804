// Kill during writes: the write loop saves the session, the preferences or a
// download over and over through the real command bodies, and is killed with
// SIGKILL at a random moment, again and again. After every kill the file must
// hold exactly the last generation reported written, or the one after it
// (written, but killed before it could say so): never a mix of two, never
// empty, never missing.
//
// A killed write may leave its temporary file. It may stay only until the
// next write into the same folder succeeds: after each kill at most the one
// temporary of the write just killed is there, never one from an earlier
// kill, since the next loop reports a completed write before it is killed.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <set>
#include <thread>

#include "generation.hpp"
#include "main/host_fixture.hpp"
#include "platform/posix/temporary_files.hpp"

namespace vantorel::testing {
namespace {

static_assert(std::string_view(kKillAppId) == kAppId, "the loop and the checks use the same folders");

constexpr int kKills = 210;
constexpr auto kLongestWait = std::chrono::microseconds(20000);

// One run of the write loop, from its start to its SIGKILL.
class WriteLoop {
public:
    WriteLoop(const std::string& kind, std::uint64_t first, const std::vector<std::string>& environment,
              const fs::path& log) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        const std::string start = std::to_string(first);
        std::vector<char*> argv{const_cast<char*>(WRITE_LOOP), const_cast<char*>(kind.c_str()),
                                const_cast<char*>(start.c_str()), nullptr};
        std::vector<char*> env;
        for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            const int errors = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            ::dup2(out[1], STDOUT_FILENO);
            if (errors >= 0) ::dup2(errors, STDERR_FILENO);
            ::execve(WRITE_LOOP, argv.data(), env.data());
            ::_exit(127);
        }
        ::close(out[1]);
        output_ = out[0];
    }
    WriteLoop(const WriteLoop&) = delete;
    WriteLoop& operator=(const WriteLoop&) = delete;
    ~WriteLoop() {
        kill();
        ::close(output_);
    }

    // Waits for the first generation the loop reports written; false when
    // it ends or says nothing within the time allowed.
    bool wait_for_first_write() {
        while (lines_ == 0) {
            pollfd ready{output_, POLLIN, 0};
            if (::poll(&ready, 1, 20000) <= 0) return false;
            if (!read_some()) return false;
        }
        return true;
    }

    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        while (read_some()) {
        }
    }

    // The last generation the loop reported written.
    std::optional<std::uint64_t> last_reported() const { return last_; }

private:
    bool read_some() {
        char buffer[4096];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n <= 0) return false;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                pending_ += buffer[i];
                continue;
            }
            last_ = std::stoull(pending_);
            pending_.clear();
            ++lines_;
        }
        return true;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    std::string pending_;
    std::optional<std::uint64_t> last_;
    int lines_ = 0;
};

struct Tally {
    int old_content = 0;  // the last reported generation
    int new_content = 0;  // the one after it, written but not reported
    int with_temporary = 0;
};

class KillDuringWrites : public HostFixture, public ::testing::WithParamInterface<const char*> {
protected:
    // The loop keeps its key where the real backend does with no keyring:
    // in the key file, bound to this machine's identifier.
    std::unique_ptr<platform::DataProtection> make_protection(std::optional<fs::path> key_folder,
                                                              const fs::path&) override {
        return platform::posix::make_key_file_protection(std::move(key_folder),
                                                         {"/etc/machine-id", "/var/lib/dbus/machine-id"});
    }

    std::vector<std::string> loop_environment() const {
        std::vector<std::string> environment{"PATH=/usr/bin:/bin",
                                             "DBUS_SESSION_BUS_ADDRESS=unix:path=" +
                                                 (root_.path() / "no-keyring-here").string()};
        for (const auto& [name, value] : environment_) environment.push_back(name + "=" + value);
        return environment;
    }

    fs::path home() const { return environment_.at("HOME"); }

    // The file of this kind and the folder its temporaries go to.
    fs::path written_file(const std::string& kind) const {
        if (kind == "session") return store_file();
        if (kind == "preferences") return preferences_file();
        return download_target(home());
    }

    // Which of the candidate generations the file holds, if any.
    std::optional<std::uint64_t> held_generation(const std::string& kind, std::uint64_t reported) {
        for (const std::uint64_t g : {reported, reported + 1}) {
            if (kind == "session") {
                const auto loaded = host().load_auth_state();
                if (loaded.ok() && loaded.value() == session_of(g)) return g;
            } else if (kind == "preferences") {
                const auto folder = host().get_default_download_dir();
                if (folder.ok() && folder.value() == download_folder_of(g)) return g;
            } else {
                const std::string text = read_text(written_file(kind));
                const auto expected = download_of(g);
                if (text.size() == expected.size() && std::equal(text.begin(), text.end(), expected.begin())) return g;
            }
        }
        return std::nullopt;
    }

    std::string describe(const std::string& kind) {
        if (kind == "session") {
            const auto loaded = host().load_auth_state();
            if (!loaded.ok()) return "load fails: " + loaded.error();
            if (!loaded.value()) return "no session";
            return "session of " + loaded.value()->user_id;
        }
        if (kind == "preferences") {
            const auto folder = host().get_default_download_dir();
            return folder.ok() ? "folder " + folder.value().value_or("<none>").substr(0, 40) : folder.error();
        }
        const std::string text = read_text(written_file(kind));
        return std::to_string(text.size()) + " bytes beginning " + text.substr(0, 20);
    }

    std::set<std::string> temporaries(const fs::path& folder) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const auto name = entry.path().filename().string();
            if (platform::posix::is_temporary_name(name)) names.insert(name);
        }
        return names;
    }
};

TEST_P(KillDuringWrites, EveryKillLeavesTheOldContentOrTheNew) {
    const std::string kind = GetParam();
    fs::create_directories(home() / "saved");
    const auto log = root_.path() / "write-loop.log";
    const auto file = written_file(kind);
    std::mt19937_64 random(std::random_device{}());
    std::uniform_int_distribution<long> wait(0, kLongestWait.count());

    Tally tally;
    std::uint64_t next = 1;
    std::set<std::string> left_before;
    const auto started = std::chrono::steady_clock::now();
    for (int kill = 0; kill < kKills; ++kill) {
        WriteLoop loop(kind, next, loop_environment(), log);
        ASSERT_TRUE(loop.wait_for_first_write()) << "kill " << kill << ": the loop wrote nothing; its log:\n"
                                                 << read_text(log);
        std::this_thread::sleep_for(std::chrono::microseconds(wait(random)));
        loop.kill();

        const std::uint64_t reported = *loop.last_reported();
        ASSERT_TRUE(fs::exists(file)) << "kill " << kill << ": the file is gone";
        ASSERT_GT(fs::file_size(file), 0u) << "kill " << kill << ": the file is empty";
        const auto held = held_generation(kind, reported);
        ASSERT_TRUE(held) << "kill " << kill << ": after generation " << reported << " the file holds "
                          << describe(kind);
        (*held == reported ? tally.old_content : tally.new_content)++;

        const auto left = temporaries(file.parent_path());
        EXPECT_LE(left.size(), 1u) << "kill " << kill << ": only the killed write may have left one";
        for (const auto& name : left) {
            EXPECT_FALSE(left_before.contains(name))
                << "kill " << kill << ": " << name << " outlived the write that completed after it";
        }
        if (!left.empty()) ++tally.with_temporary;
        left_before = left;
        next = *held + 1;
    }
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << kind << ": " << kKills << " kills in " << seconds << " s; old content " << tally.old_content
              << ", new content " << tally.new_content << ", a temporary left " << tally.with_temporary << "\n";
    RecordProperty("seconds", std::to_string(seconds));

    // With no loop running, the next write that completes leaves nothing behind.
    WriteLoop last(kind, next, loop_environment(), log);
    ASSERT_TRUE(last.wait_for_first_write());
    last.kill();
    for (const auto& name : temporaries(file.parent_path()))
        EXPECT_FALSE(left_before.contains(name)) << name << " outlived the next completed write";
}

INSTANTIATE_TEST_SUITE_P(Files, KillDuringWrites, ::testing::Values("session", "preferences", "download"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace vantorel::testing
