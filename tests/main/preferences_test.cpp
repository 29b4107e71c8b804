/*
 * Runs the host's download-folder commands on real files below a scratch folder and compares
 * answers, error texts and file bytes exactly. The dialog is scripted: a test queues folders in
 * dialogs().answers, calls a command, then looks in dialogs().folders or dialogs().saved for what
 * the dialog was asked. With no answer queued, the dialog counts as cancelled. The preferences
 * file is the state the commands share, so the tests put it in place before a call and often read
 * it back afterwards.
 */
#include <gtest/gtest.h>

#include "core/os_error.hpp"
#include "host_fixture.hpp"

namespace vantorel::testing {
namespace {

using Preferences = HostFixture;

// The stored text comes back as it stands, with no check that the folder exists: "/no/such/folder"
// and even empty text are returned unchanged. The downloads folder is the answer when the file is
// absent, or when the member is absent or null.
TEST_F(Preferences, FolderInForceFollowsTheFile) {
    struct Case {
        std::string name;
        std::optional<std::string> file;  // nullopt: no file
        std::optional<std::string> folder;
    };
    const std::string downloads = this->downloads().string();
    const std::vector<Case> cases{
        {"no file", std::nullopt, downloads},
        {"empty object", "{}", downloads},
        {"null", "{\"default_download_dir\":null}", downloads},
        {"unknown members only", "{\"theme\":\"dark\",\"n\":[1,2]}", downloads},
        {"stored", "{\n  \"default_download_dir\": \"/srv/\xe4\xb8\x8b\xe8\xbd\xbd dir\"\n}", "/srv/\xe4\xb8\x8b\xe8\xbd\xbd dir"},
        {"stored but missing on disk", "{\"default_download_dir\":\"/no/such/folder\"}", "/no/such/folder"},
        {"stored empty text", "{\"default_download_dir\":\"\"}", ""},
    };
    for (const auto& c : cases) {
        // Clears what the previous case wrote, so that a nullopt case really runs without a file.
        // Removing a path that does not exist is no error, so the first round passes too.
        fs::remove(preferences_file());
        if (c.file) write_text(preferences_file(), *c.file);
        const auto folder = host().get_default_download_dir();
        ASSERT_TRUE(folder.ok()) << c.name << ": " << folder.error();
        EXPECT_EQ(*folder, c.folder) << c.name;
    }
}

TEST_F(Preferences, BadFilesFailBothCommandsAndShowNoDialog) {
    struct Case {
        std::string name;
        std::string content;
        std::string failure;
    };
    const std::vector<Case> cases{
        {"empty", "", "EOF while parsing a value at line 1 column 0"},
        {"truncated", "{\n  \"default_download_dir\": \"/ho", "EOF while parsing a string at line 2 column 30"},
        {"array", "[\"/tmp\"]", "invalid type: sequence, expected struct ClientPreferences at line 1 column 0"},
        {"number member", "{\"default_download_dir\":3}",
         "invalid type: integer `3`, expected a string at line 1 column 25"},
        {"plain text", "downloads", "expected value at line 1 column 1"},
        {"not utf-8", "{\"default_download_dir\":\"\xff\xfe\"}", "stream did not contain valid UTF-8"},
        {"binary garbage", std::string("\x89PNG\r\n\x1a\n\x00\x00", 10), "stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        write_text(preferences_file(), c.content);
        // With a folder waiting, a command that went on to the dialog despite the bad file would
        // get a usable answer and could overwrite the content, which the checks below would show.
        dialogs().answers.push_back(scratch());
        EXPECT_EQ(host().get_default_download_dir().error(), c.failure) << c.name;
        EXPECT_EQ(host().choose_default_download_dir().error(), c.failure) << c.name;
        EXPECT_EQ(host().save_download_file("a.png", {1}).error(), c.failure) << c.name;
        EXPECT_EQ(dialogs().shown(), 0u) << c.name;
        EXPECT_EQ(read_text(preferences_file()), c.content) << c.name;
        // The answer was not used up, so it has to go before the next case queues its own.
        dialogs().answers.clear();
    }
}

TEST_F(Preferences, ChoosingWritesTheExactFormAndCancellingTouchesNothing) {
    // The dialog is given a start folder only if that folder exists, so the check on start_folder
    // below depends on this.
    fs::create_directories(downloads());
    // Backslash and quotes are ordinary characters in a POSIX file name but need escaping in JSON.
    // The expected text below doubles the backslash, escapes the quotes and leaves the UTF-8 bytes
    // as they are.
    const fs::path chosen = scratch() / "C:\\odd \"name\" \xe6\x96\x87\xe4\xbb\xb6";
    fs::create_directories(chosen);

    dialogs().answers.push_back(chosen);
    const auto answer = host().choose_default_download_dir();
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, chosen.string());
    ASSERT_EQ(dialogs().folders.size(), 1u);
    EXPECT_EQ(dialogs().folders[0].title, "\xe9\x80\x89\xe6\x8b\xa9\xe9\xbb\x98\xe8\xae\xa4\xe4\xb8\x8b\xe8\xbd\xbd\xe7\x9b\xae\xe5\xbd\x95");
    EXPECT_EQ(dialogs().folders[0].start_folder, downloads());
    const std::string written = read_text(preferences_file());
    EXPECT_EQ(written, "{\n  \"default_download_dir\": \"" + scratch().string() +
                           "/C:\\\\odd \\\"name\\\" \xe6\x96\x87\xe4\xbb\xb6\"\n}");
    EXPECT_EQ(host().get_default_download_dir().value(), chosen.string());

    const std::string before = written + " ";  // any byte pattern must survive a cancel
    // The extra blank is still valid JSON but differs from the form the host writes, so even a
    // rewrite with the same folder would be noticed.
    write_text(preferences_file(), before);
    EXPECT_EQ(host().choose_default_download_dir().value(), std::nullopt);
    EXPECT_EQ(dialogs().folders.back().start_folder, chosen) << "the dialog starts in the stored folder";
    EXPECT_EQ(read_text(preferences_file()), before);
}

// A stored folder that does not resolve leaves the dialog without a start folder; it does not fall
// back to downloads, even though downloads exists in those cases.
TEST_F(Preferences, DialogStartIgnoresFoldersThatDoNotResolve) {
    struct Case {
        std::string name;
        std::optional<std::string> file;
        bool downloads_exist;
        std::optional<fs::path> start;
    };
    const std::vector<Case> cases{
        {"downloads", std::nullopt, true, downloads()},
        {"downloads missing", std::nullopt, false, std::nullopt},
        {"stored missing", "{\"default_download_dir\":\"/no/such\"}", true, std::nullopt},
        {"stored empty", "{\"default_download_dir\":\"\"}", true, std::nullopt},
        {"stored file", "{\"default_download_dir\":\"" + (scratch() / "f").string() + "\"}", true, std::nullopt},
        {"stored folder", "{\"default_download_dir\":\"" + scratch().string() + "\"}", true, scratch()},
    };
    write_text(scratch() / "f", "x");
    for (const auto& c : cases) {
        fs::remove_all(downloads());
        if (c.downloads_exist) fs::create_directories(downloads());
        fs::remove(preferences_file());
        if (c.file) write_text(preferences_file(), *c.file);
        // Nothing is queued, so this is a cancel: it succeeds and leaves the preferences as they
        // were, and the save below starts from the same state.
        ASSERT_TRUE(host().choose_default_download_dir().ok()) << c.name;
        EXPECT_EQ(dialogs().folders.back().start_folder, c.start) << c.name;
        EXPECT_EQ(host().save_download_file("x.bin", {}).error(), "save_cancelled") << c.name;
        EXPECT_EQ(dialogs().saved.back().start_folder, c.start) << c.name;
    }
}

TEST_F(Preferences, NoDownloadsFolderAnswersNull) {
    set_environment("HOME", std::nullopt);
    EXPECT_EQ(host().get_default_download_dir().value(), std::nullopt);
}

TEST_F(Preferences, FileSystemFailures) {
    // A folder in the file's place can be opened for reading on Linux, but the read itself fails
    // with EISDIR.
    fs::create_directories(preferences_file());
    EXPECT_EQ(host().get_default_download_dir().error(), os_error_text(EISDIR));
    fs::remove_all(app_folder());

    write_text(app_folder(), "file in the way");
    EXPECT_EQ(host().get_default_download_dir().error(), os_error_text(EEXIST));
    dialogs().answers.push_back(scratch());
    EXPECT_EQ(host().choose_default_download_dir().error(), os_error_text(EEXIST));
    // The folder queued above is not asked for, because the failure comes before any dialog.
    EXPECT_EQ(dialogs().shown(), 0u);
    fs::remove(app_folder());

    // Skipping leaves the test body at once, so this stands after the parts that also hold for
    // root.
    if (running_as_root()) GTEST_SKIP() << "root reads files of mode 000";
    write_text(preferences_file(), "{}");
    fs::permissions(preferences_file(), fs::perms::none);
    EXPECT_EQ(host().get_default_download_dir().error(), os_error_text(EACCES));
}

TEST_F(Preferences, FailedWriteKeepsTheEarlierChoice) {
    if (running_as_root()) GTEST_SKIP() << "root writes into read-only folders";
    fs::create_directories(scratch() / "one");
    dialogs().answers = {scratch() / "one", scratch()};
    ASSERT_TRUE(host().choose_default_download_dir().ok());
    const std::string before = read_text(preferences_file());
    // Without write permission the folder can still be searched and its files read, so the command
    // gets past reading the preferences and fails only when it stores the second answer.
    fs::permissions(app_folder(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(host().choose_default_download_dir().error(), os_error_text(EACCES));
    fs::permissions(app_folder(), fs::perms::owner_all);
    EXPECT_EQ(read_text(preferences_file()), before);
}

}  // namespace
}  // namespace vantorel::testing
