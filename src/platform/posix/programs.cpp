/*
 * Runs a child program under one deadline and turns its ending into success or a failure text.
 * Standard output and errors share a pipe, which run() drains first so that a full pipe cannot
 * block the child. Once the pipe ends, it waits for the child itself, since closing output is not
 * exiting. Both waits measure against the same deadline, and passing it in either leads to the
 * same kill and reap.
 */
#include "platform/posix/programs.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/os_error.hpp"
#include "platform/posix/file_descriptor.hpp"

extern char** environ;

namespace vantorel::platform::posix {
namespace {

using Clock = std::chrono::steady_clock;

// Enough to hold a message and a few lines of context; a chatty program's
// earlier output is dropped.
constexpr std::size_t kKeptOutput = 4096;

struct SpawnActions {
    posix_spawn_file_actions_t actions{};
    bool ready = posix_spawn_file_actions_init(&actions) == 0;
    ~SpawnActions() {
        if (ready) posix_spawn_file_actions_destroy(&actions);
    }
};

std::string trimmed(std::string text) {
    const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(text[start])) ++start;
    return text.substr(start);
}

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Zero makes poll return at once, where a negative value would wait forever. The cap of 1000
    // keeps the cast within int, so callers must loop: 2500 ms left is waited out as 1000, 1000
    // and 500.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
}

class PosixPrograms final : public Programs {
public:
    Result<void> run(const std::filesystem::path& program, std::span<const std::string> arguments,
                     std::chrono::milliseconds time_limit) override {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return os_failure(errno);
        FileDescriptor reading(ends[0]);
        FileDescriptor writing(ends[1]);

        SpawnActions spawn;
        if (!spawn.ready) return os_failure(ENOMEM);
        // Input from nothing; output and errors both into the pipe.
        if (posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0) != 0 ||
            posix_spawn_file_actions_adddup2(&spawn.actions, writing.get(), 1) != 0 ||
            posix_spawn_file_actions_adddup2(&spawn.actions, writing.get(), 2) != 0) {
            return os_failure(ENOMEM);
        }
        std::string file = program.string();
        // argv needs writable, null-terminated strings, so the arguments are copied; the pointers
        // taken below stay valid because this vector does not change afterwards.
        std::vector<std::string> owned(arguments.begin(), arguments.end());
        std::vector<char*> argv{file.data()};
        for (auto& argument : owned) argv.push_back(argument.data());
        argv.push_back(nullptr);

        pid_t child = -1;
        if (const int failed = ::posix_spawn(&child, file.c_str(), &spawn.actions, nullptr, argv.data(), environ);
            failed != 0) {
            return Failure{"could not start " + file + ": " + os_error_text(failed)};
        }
        // While this process held its own writing end, read() would never report the end of the
        // output.
        writing.close();

        const auto deadline = Clock::now() + time_limit;
        std::string output;
        bool timed_out = false;
        for (;;) {
            pollfd wait{reading.get(), POLLIN, 0};
            const int ready = ::poll(&wait, 1, remaining_ms(deadline));
            if (ready < 0 && errno == EINTR) continue;
            // A zero from poll may mean only that one slice of the wait is over, so the clock
            // decides.
            if (ready == 0 && Clock::now() >= deadline) {
                timed_out = true;
                break;
            }
            if (ready <= 0) continue;
            char buffer[1024];
            const auto got = ::read(reading.get(), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;  // every copy of the pipe's writing end is closed
            output.append(buffer, static_cast<std::size_t>(got));
            // Drops from the front: 4096 bytes kept plus 1024 read make 5120, and the oldest 1024
            // go.
            if (output.size() > kKeptOutput) output.erase(0, output.size() - kKeptOutput);
        }
        // A program that closed its output may still be running.
        int status = 0;
        while (!timed_out) {
            // WNOHANG keeps the deadline in force; a blocking wait would last as long as the child
            // does.
            const pid_t ended = ::waitpid(child, &status, WNOHANG);
            if (ended == child) break;
            if (ended < 0 && errno != EINTR) return os_failure(errno);
            if (Clock::now() >= deadline) {
                timed_out = true;
            } else {
                ::poll(nullptr, 0, 20);
            }
        }
        // The child has not been reaped on this path, so its pid still belongs to it; the blocking
        // wait after the kill collects it and leaves no zombie.
        if (timed_out) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return Failure{file + " did not finish within " + std::to_string(time_limit.count()) + " ms"};
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
        // The program's own words take precedence over its status or signal, which are reported
        // only when the output is blank.
        auto said = trimmed(std::move(output));
        if (!said.empty()) return Failure{std::move(said)};
        if (WIFSIGNALED(status)) return Failure{file + " was ended by signal " + std::to_string(WTERMSIG(status))};
        return Failure{file + " exited with status " + std::to_string(WEXITSTATUS(status))};
    }
};

}  // namespace

std::unique_ptr<Programs> make_programs() { return std::make_unique<PosixPrograms>(); }

}  // namespace vantorel::platform::posix
