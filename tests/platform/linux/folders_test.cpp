/*
 * Checks how the folders object built by make_xdg_folders resolves the roaming, local and
 * downloads folders on Linux. Each case puts a plain map in place of the process environment, so
 * results do not depend on the machine or on other tests. The downloads cases also write a
 * user-dirs.dirs file into a temporary folder and point XDG_CONFIG_HOME at it.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/linux/xdg_folders.hpp"
#include "support/temporary_directory.hpp"

namespace vantorel::testing {
namespace {

using Environment = std::map<std::string, std::string>;

std::unique_ptr<platform::KnownFolders> folders_for(Environment environment) {
    // The lookup owns a copy of the map, so it stays valid after this function returns. An absent
    // name gives nullopt and a name set to "" gives "", which keeps unset and empty apart.
    return platform::linux_backend::make_xdg_folders([environment](std::string_view name) -> std::optional<std::string> {
        const auto found = environment.find(std::string(name));
        if (found == environment.end()) return std::nullopt;
        return found->second;
    });
}

TEST(XdgFolders, BaseFoldersComeFromAbsoluteVariablesElseHome) {
    struct Case {
        std::string name;
        Environment environment;
        std::optional<fs::path> roaming;
        std::optional<fs::path> local;
    };
    // An empty or relative value counts as unset: XDG_DATA_HOME="" with HOME=/h gives
    // /h/.local/share. A relative HOME gives no fallback at all.
    const std::vector<Case> cases{
        {"variables", {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}}, "/c", "/d"},
        {"home only", {{"HOME", "/h"}}, "/h/.config", "/h/.local/share"},
        {"relative variables ignored", {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "c"}, {"XDG_DATA_HOME", ""}},
         "/h/.config", "/h/.local/share"},
        {"nothing", {}, std::nullopt, std::nullopt},
        {"relative home", {{"HOME", "h"}}, std::nullopt, std::nullopt},
        {"variables without home", {{"XDG_CONFIG_HOME", "/c"}}, "/c", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto folders = folders_for(c.environment);
        EXPECT_EQ(folders->roaming_app_data(), c.roaming) << c.name;
        EXPECT_EQ(folders->local_app_data(), c.local) << c.name;
    }
}

TEST(XdgFolders, DownloadsFollowUserDirsFile) {
    struct Case {
        std::string name;
        std::optional<std::string> file;  // user-dirs.dirs content; nullopt: no file
        fs::path downloads;
    };
    const std::vector<Case> cases{
        {"no file", std::nullopt, "/h/Downloads"},
        {"home relative", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/\xe4\xb8\x8b\xe8\xbd\xbd\"\n",
         "/h/\xe4\xb8\x8b\xe8\xbd\xbd"},
        {"absolute with escaped quote", "  XDG_DOWNLOAD_DIR=\"/data/my \\\"dl\\\"\"\n", "/data/my \"dl\""},
        {"home itself", "XDG_DOWNLOAD_DIR=\"$HOME\"\n", "/h"},
        {"last wins", "XDG_DOWNLOAD_DIR=\"/one\"\nXDG_DOWNLOAD_DIR=\"/two\"\n", "/two"},
        {"relative ignored", "XDG_DOWNLOAD_DIR=\"Downloads\"\n", "/h/Downloads"},
        {"unquoted ignored", "XDG_DOWNLOAD_DIR=/x\n", "/h/Downloads"},
        {"unterminated ignored", "XDG_DOWNLOAD_DIR=\"/x\n", "/h/Downloads"},
        {"other variable prefix ignored", "MY_XDG_DOWNLOAD_DIR=\"/x\"\n", "/h/Downloads"},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps one case's file from answering for the next, which
        // matters for the case without a file.
        TemporaryDirectory config;
        if (c.file) write_text(config.path() / "user-dirs.dirs", *c.file);
        const auto folders = folders_for({{"HOME", "/h"}, {"XDG_CONFIG_HOME", config.path().string()}});
        EXPECT_EQ(folders->downloads(), c.downloads) << c.name;
    }
    // Without HOME there is no base for the Downloads fallback, so the result is empty.
    EXPECT_EQ(folders_for({})->downloads(), std::nullopt);
}

}  // namespace
}  // namespace vantorel::testing
