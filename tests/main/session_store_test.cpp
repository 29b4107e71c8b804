/*
 * Checks how the host keeps, loads and clears the login session in one protected file. The tests
 * act through the host's three auth commands, while two fixture helpers write and read the same
 * file with the host's key and machine id, so stored records can be set up and inspected directly.
 * Two kinds of bad file are kept apart: one that opens but holds no usable record is deleted and
 * loads as null, while one that cannot be read or opened gives an error and stays on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/os_error.hpp"
#include "host_fixture.hpp"
#include "session/session_store.hpp"

namespace vantorel::testing {
namespace {

// The values hold a non-ASCII character, a quote, a backslash, a slash and a newline, so saving
// has to escape some of them and leave others alone.
const AuthState kState{"user-1", "access-\xe4\xb8\xad\"\\", "refresh/\n"};

class SessionStore : public HostFixture {
protected:
    // Protects `plaintext` with the same key and machine as the host, as if
    // some version of the program had stored it.
    void store_plaintext(std::string_view plaintext) {
        // Key folder and machine id must match the host's, or the host could not open the blob.
        // The key lies below "data", apart from the folder that holds the blob.
        const auto protection = platform::posix::make_key_file_protection(root_.path() / "data" / kAppId, {machine_id_file()});
        const auto blob = protection->protect(platform::Bytes(plaintext.begin(), plaintext.end()));
        // A failed ASSERT returns from this helper only; the calling test runs on.
        ASSERT_TRUE(blob.ok()) << blob.error();
        fs::create_directories(app_folder());
        write_text(store_file(), std::string(blob->begin(), blob->end()));
    }

    // Opens the blob without going through the host, which shows the exact bytes that were saved.
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded with
    // EXPECT and empty text is returned.
    std::string stored_plaintext() {
        const auto protection = platform::posix::make_key_file_protection(root_.path() / "data" / kAppId, {machine_id_file()});
        const std::string blob = read_text(store_file());
        const auto plain = protection->unprotect(platform::Bytes(blob.begin(), blob.end()));
        EXPECT_TRUE(plain.ok()) << plain.error();
        return plain ? std::string(plain->begin(), plain->end()) : std::string();
    }
};

TEST_F(SessionStore, SaveLoadClearRoundTrip) {
    EXPECT_EQ(host().load_auth_state().value(), std::nullopt);
    ASSERT_TRUE(host().save_auth_state(kState).ok());

    EXPECT_EQ(host().load_auth_state().value(), kState);
    // Pins the stored form: members in this order, no blanks between them, quote, backslash and
    // newline escaped, slash and UTF-8 bytes left as they are.
    EXPECT_EQ(stored_plaintext(),
              "{\"user_id\":\"user-1\",\"access_token\":\"access-\xe4\xb8\xad\\\"\\\\\",\"refresh_token\":\"refresh/\\n\"}");
    EXPECT_EQ(read_text(store_file()).find("access-"), std::string::npos) << "the token is not stored in the clear";
    struct stat st {};
    ASSERT_EQ(::stat(store_file().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const AuthState replaced{"", "a2", "r2"};
    ASSERT_TRUE(host().save_auth_state(replaced).ok());
    EXPECT_EQ(host().load_auth_state().value(), replaced) << "an empty user_id of a current record loads as is";

    EXPECT_TRUE(host().clear_auth_state().ok());
    EXPECT_FALSE(fs::exists(store_file()));
    EXPECT_TRUE(host().clear_auth_state().ok()) << "clearing twice answers null both times";
    EXPECT_EQ(host().load_auth_state().value(), std::nullopt);
    // The application folder itself must outlast the clear, since the iterator throws on a path
    // that does not exist, but any entry in it counts as a failure.
    for (const auto& entry : fs::directory_iterator(app_folder()))
        ADD_FAILURE() << "left behind: " << entry.path();
}

TEST_F(SessionStore, StoredRecordsLoadOrAreDeleted) {
    struct Case {
        std::string name;
        std::string plaintext;
        std::optional<AuthState> loaded;  // nullopt: deleted
    };
    // Unknown members and member order do not matter, and blanks around the user are kept: "  u "
    // loads as "  u ". A record needs a text for the user, so null or no user_id has it deleted.
    // The last text starts with a zero byte; without its length of 4 it would be cut to empty text
    // and repeat an earlier case.
    const std::vector<Case> cases{
        {"current", "{\"user_id\":\"u\",\"access_token\":\"a\",\"refresh_token\":\"r\"}", AuthState{"u", "a", "r"}},
        {"current with unknown members, any order",
         "{\"refresh_token\":\"r\",\"x\":[1,{}],\"access_token\":\"a\",\"user_id\":\"u\"}", AuthState{"u", "a", "r"}},
        {"earlier version with blanks around the user",
         "{\"access_token\":\"a\",\"refresh_token\":\"r\",\"user_id\":\"  u \",\"device_id\":\"d\"}",
         AuthState{"  u ", "a", "r"}},
        {"earlier version with null user", "{\"access_token\":\"a\",\"refresh_token\":\"r\",\"user_id\":null,\"device_id\":null}",
         std::nullopt},
        {"earlier version without user", "{\"access_token\":\"a\",\"refresh_token\":\"r\",\"device_id\":\"d\"}",
         std::nullopt},
        {"array", "[\"u\",\"a\",\"r\"]", std::nullopt},
        {"number", "42", std::nullopt},
        {"empty", "", std::nullopt},
        {"truncated", "{\"user_id\":\"u\",\"access_token\":\"a\",\"refresh_tok", std::nullopt},
        {"member of wrong type", "{\"user_id\":1,\"access_token\":\"a\",\"refresh_token\":\"r\"}", std::nullopt},
        {"trailing characters", "{\"user_id\":\"u\",\"access_token\":\"a\",\"refresh_token\":\"r\"}x", std::nullopt},
        {"binary", std::string("\x00\xff\x13\x37", 4), std::nullopt},
    };
    for (const auto& c : cases) {
        store_plaintext(c.plaintext);
        const auto loaded = host().load_auth_state();
        // Deleting an unusable record is not an error to the caller: the load succeeds and answers
        // null.
        ASSERT_TRUE(loaded.ok()) << c.name << ": " << loaded.error();
        EXPECT_EQ(*loaded, c.loaded) << c.name;
        EXPECT_EQ(fs::exists(store_file()), c.loaded.has_value()) << c.name;
    }
}

// Loading leaves an old record byte for byte as it was. The save then writes the current form,
// which drops device_id and puts user_id first but keeps the blanks in " u ".
TEST_F(SessionStore, EarlierVersionRecordIsReplacedOnlyBySave) {
    const std::string legacy = "{\"access_token\":\"a\",\"refresh_token\":\"r\",\"user_id\":\" u \",\"device_id\":\"d\"}";
    store_plaintext(legacy);
    ASSERT_TRUE(host().load_auth_state().ok());
    EXPECT_EQ(stored_plaintext(), legacy);
    ASSERT_TRUE(host().save_auth_state(AuthState{" u ", "a", "r"}).ok());
    EXPECT_EQ(stored_plaintext(), "{\"user_id\":\" u \",\"access_token\":\"a\",\"refresh_token\":\"r\"}");
}

// Content that was never protected, even a well-formed JSON record, fails to open and is not
// treated as an unusable record, so the file must survive the failed load.
TEST_F(SessionStore, FileThatDoesNotOpenFailsAndIsKept) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain json", "{\"user_id\":\"u\",\"access_token\":\"a\",\"refresh_token\":\"r\"}"},
        {"empty", ""},
        {"garbage", std::string(300, '\x7f')},
    };
    for (const auto& [name, content] : cases) {
        write_text(store_file(), content);
        EXPECT_EQ(host().load_auth_state().error(), "Bad message (os error 74)") << name;
        EXPECT_EQ(read_text(store_file()), content) << name;
    }

    // A blob made on another machine does not open either.
    ASSERT_TRUE(host().save_auth_state(kState).ok());
    const std::string blob = read_text(store_file());
    write_text(root_.path() / "other-machine", "another machine\n");
    // Only the machine id differs for this host, so the failure shows that the blob is bound to
    // it.
    const auto elsewhere = make_host(root_.path() / "other-machine");
    EXPECT_EQ(elsewhere->load_auth_state().error(), "Bad message (os error 74)");
    EXPECT_EQ(read_text(store_file()), blob);
}

TEST_F(SessionStore, UnreadableFileFailsAndIsKept) {
    if (running_as_root()) GTEST_SKIP() << "root reads files of mode 000";
    ASSERT_TRUE(host().save_auth_state(kState).ok());
    fs::permissions(store_file(), fs::perms::none);
    EXPECT_EQ(host().load_auth_state().error(), os_error_text(EACCES));
    // Once the mode is back the same session loads, so the failed load changed nothing.
    fs::permissions(store_file(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(host().load_auth_state().value(), kState);
}

TEST_F(SessionStore, FolderWhereTheFileShouldBe) {
    fs::create_directories(store_file());
    EXPECT_EQ(host().load_auth_state().error(), os_error_text(EISDIR));
    EXPECT_EQ(host().save_auth_state(kState).error(), os_error_text(EISDIR));
    EXPECT_EQ(host().clear_auth_state().error(), os_error_text(EISDIR));
    // The folder is empty, and std::filesystem::remove would delete an empty folder, so this shows
    // that clearing refuses anything but a file.
    EXPECT_TRUE(fs::is_directory(store_file()));
    for (const auto& entry : fs::directory_iterator(app_folder()))
        EXPECT_EQ(entry.path(), store_file()) << "no temporary file left behind";
}

// All three commands need the application folder first, so they fail alike, clearing included.
TEST_F(SessionStore, FolderResolutionFailures) {
    write_text(app_folder(), "a file where the application folder should be");
    EXPECT_EQ(host().load_auth_state().error(), os_error_text(EEXIST));
    EXPECT_EQ(host().save_auth_state(kState).error(), os_error_text(EEXIST));
    EXPECT_EQ(host().clear_auth_state().error(), os_error_text(EEXIST));

    set_environment("XDG_CONFIG_HOME", std::nullopt);
    // With XDG_CONFIG_HOME unset the home folder has to serve, and a relative HOME is refused
    // instead of being taken from the working directory.
    set_environment("HOME", "relative/home");
    const auto nowhere = make_host(machine_id_file());
    EXPECT_EQ(nowhere->load_auth_state().error(), "unknown path");
    EXPECT_EQ(nowhere->save_auth_state(kState).error(), "unknown path");
    EXPECT_EQ(nowhere->clear_auth_state().error(), "unknown path");
}

TEST_F(SessionStore, FailedSaveKeepsTheEarlierSession) {
    if (running_as_root()) GTEST_SKIP() << "root writes into read-only folders";
    ASSERT_TRUE(host().save_auth_state(kState).ok());
    // The session file stays writable to its owner, so overwriting it in place would still work.
    // The EACCES expected below therefore comes from the folder, where a save has to make a new
    // entry.
    fs::permissions(app_folder(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(host().save_auth_state(AuthState{"other", "x", "y"}).error(), os_error_text(EACCES));
    fs::permissions(app_folder(), fs::perms::owner_all);
    EXPECT_EQ(host().load_auth_state().value(), kState);
}

TEST_F(SessionStore, PathsWithSpacesAndChineseCharacters) {
    set_environment("XDG_CONFIG_HOME", (root_.path() / "my config \xe9\x85\x8d\xe7\xbd\xae").string());
    ASSERT_TRUE(host().save_auth_state(kState).ok());
    // Spelled out instead of using store_file(), which pins the layout: configuration folder,
    // application id, file name.
    EXPECT_TRUE(fs::exists(root_.path() / "my config \xe9\x85\x8d\xe7\xbd\xae" / kAppId / "auth-state.bin"));
    EXPECT_EQ(host().load_auth_state().value(), kState);
}

}  // namespace
}  // namespace vantorel::testing
