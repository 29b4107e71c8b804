// Writes one of the host's files over and over through the real command
// bodies over the pieces the real backend hands out (its file system,
// folders and data protection), until it is killed. Only the dialogs answer
// on their own. The window and web view pieces stay out, so that the loop
// starts in a few milliseconds.
//
//   write_loop <session|preferences|download> <first generation>
//
// Generation g is written with the content generation.hpp gives for it, and
// "g\n" goes to standard output once the command has answered success. The
// folders come from the environment (HOME and the XDG variables).

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "generation.hpp"
#include "main/host_commands.hpp"
#include "platform/linux/data_protection.hpp"
#include "platform/linux/xdg_folders.hpp"
#include "platform/posix/file_system.hpp"

namespace vantorel::testing {
namespace {

class AnsweringDialogs final : public platform::FileDialogs {
public:
    std::filesystem::path answer;

    platform::DialogAnswer open_file(const platform::OpenFileRequest&) override { return answer_it(); }
    platform::DialogAnswer save_file(const platform::SaveFileRequest&) override { return answer_it(); }
    platform::DialogAnswer choose_folder(const platform::FolderRequest&) override { return answer_it(); }

private:
    platform::DialogAnswer answer_it() const { return std::optional<std::filesystem::path>(answer); }
};

class NoFileManager final : public platform::FileManager {
public:
    Result<void> open_folder(const std::filesystem::path&) override { return {}; }
    void show_item(const std::filesystem::path&, Done done) override { done({}); }
};

void report(std::uint64_t generation) {
    const std::string line = std::to_string(generation) + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::_Exit(3);
}

int run(const std::string& kind, std::uint64_t generation) {
    auto folders = platform::linux_backend::make_xdg_folders(process_environment());
    const auto local = folders->local_app_data();
    auto dialogs = std::make_unique<AnsweringDialogs>();
    AnsweringDialogs& answers = *dialogs;
    PlatformServices services{
        platform::posix::make_file_system(),
        std::move(folders),
        platform::linux_backend::make_data_protection(
            {local ? std::optional(*local / kKillAppId) : std::nullopt, "Vantorel", kKillAppId}),
        std::move(dialogs),
        std::make_unique<NoFileManager>(),
    };
    platform::GrantedPaths granted;
    const auto host = make_host_commands({kKillAppId, "http://127.0.0.1:9", &granted}, std::move(services));
    const char* home_variable = std::getenv("HOME");
    const std::filesystem::path home = home_variable != nullptr ? home_variable : "/nonexistent";

    for (;; ++generation) {
        Result<void> written;
        if (kind == "session") {
            written = host->save_auth_state(session_of(generation));
        } else if (kind == "preferences") {
            answers.answer = download_folder_of(generation);
            const auto chosen = host->choose_default_download_dir();
            if (!chosen) written = chosen.failure();
        } else if (kind == "download") {
            answers.answer = download_target(home);
            const auto saved = host->save_download_file(kDownloadName, download_of(generation));
            if (!saved) written = saved.failure();
        } else {
            std::cerr << "unknown kind " << kind << "\n";
            return 2;
        }
        if (!written) {
            std::cerr << "generation " << generation << ": " << written.error() << "\n";
            return 1;
        }
        report(generation);
    }
}

}  // namespace
}  // namespace vantorel::testing

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: write_loop <session|preferences|download> <first generation>\n";
        return 2;
    }
    return vantorel::testing::run(argv[1], std::stoull(argv[2]));
}
