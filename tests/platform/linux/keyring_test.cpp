// The protection key in a real keyring: gnome-keyring-daemon on a private
// session bus, inspected with secret-tool. Covers keeping the key there, the
// move of an existing key file into it, the fallback to the key file where no
// keyring answers, and a locked keyring, which must lose no session.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "main/host_fixture.hpp"
#include "platform/linux/secret_service_keys.hpp"
#include "platform/posix/key_file.hpp"
#include "platform/posix/key_protection.hpp"
#include "private_keyring.hpp"

namespace vantorel::testing {
namespace {

constexpr char kLabel[] = "Vantorel";
const std::string kLocked = "The keyring that holds the protection key is locked";

platform::Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
std::string text_of(const platform::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// What secret-tool lists for this program's key on `bus_address`.
struct Listing {
    int items = 0;
    std::string text;
};

Listing list_keys(const std::string& bus_address) {
    const std::string command = "env DBUS_SESSION_BUS_ADDRESS=" + shell_quoted(bus_address) +
                                " secret-tool search --all application " + kAppId + " 2>&1";
    Listing listing;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return listing;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        listing.text += line;
        if (std::string_view(line).starts_with("[/")) ++listing.items;
    }
    ::pclose(pipe);
    return listing;
}

struct ConnectionUnref {
    void operator()(GDBusConnection* connection) const { g_object_unref(connection); }
};

// GLib keeps one connection to the session bus per process, made on first
// use. Each test points it at a bus of its own before anything connects, so
// CTest runs every test in a process of its own; run together in one
// process, a test that finds the connection made elsewhere skips. The bus
// ends before the process does, which must not end the process with it.
class SessionBus {
public:
    explicit SessionBus(const std::string& address) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        GError* error = nullptr;
        connection_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
        g_clear_error(&error);
        if (!connection_) return;
        g_dbus_connection_set_exit_on_close(connection_.get(), FALSE);
        const auto guid = address.find("guid=");
        bound_elsewhere_ = guid == std::string::npos ||
                           address.substr(guid + 5, 32) != g_dbus_connection_get_guid(connection_.get());
    }
    bool bound_elsewhere() const { return bound_elsewhere_; }

private:
    std::unique_ptr<GDBusConnection, ConnectionUnref> connection_;
    bool bound_elsewhere_ = false;
};

// Counts the Secret Service calls every client makes on the bus, by method
// name. The bus hands a copy of each call to this connection before it
// answers the caller, so once an operation has returned, a round trip of our
// own to the bus has brought in every copy made for it.
class ServiceCalls {
public:
    explicit ServiceCalls(const std::string& address) {
        connection_.reset(g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr));
        if (!connection_) throw std::runtime_error("no connection to watch the bus");
        g_dbus_connection_add_filter(connection_.get(), &ServiceCalls::seen, this, nullptr);
        bus_call("AddMatch", g_variant_new("(s)", "type='method_call',interface='org.freedesktop.Secret.Service',"
                                                  "eavesdrop='true'"));
    }
    ServiceCalls(const ServiceCalls&) = delete;
    ServiceCalls& operator=(const ServiceCalls&) = delete;
    ~ServiceCalls() { g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr); }

    int count(const std::string& method) {
        bus_call("GetId", nullptr);
        const std::lock_guard lock(mutex_);
        return counts_[method];
    }

private:
    // Runs on GDBus's own thread. The copies are not ours to answer: dropped.
    static GDBusMessage* seen(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
            return message;
        auto* calls = static_cast<ServiceCalls*>(self);
        {
            const std::lock_guard lock(calls->mutex_);
            ++calls->counts_[g_dbus_message_get_member(message)];
        }
        g_object_unref(message);
        return nullptr;
    }

    void bus_call(const char* method, GVariant* arguments) {
        GError* error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_sync(connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", method, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                        -1, nullptr, &error);
        if (reply == nullptr) {
            const std::string text = error != nullptr ? error->message : "no reason";
            g_clear_error(&error);
            throw std::runtime_error(std::string(method) + " failed: " + text);
        }
        g_variant_unref(reply);
    }

    std::unique_ptr<GDBusConnection, ConnectionUnref> connection_;
    std::mutex mutex_;
    std::map<std::string, int> counts_;
};

class KeyringFixture : public HostFixture {
protected:
    std::unique_ptr<platform::DataProtection> make_protection(std::optional<fs::path> key_folder,
                                                              const fs::path& machine_id) override {
        auto keyring = platform::linux_backend::make_secret_service_keys({kLabel, kAppId});
        return platform::posix::make_key_protection(
            platform::posix::make_protection_keys(std::move(keyring), platform::posix::make_key_file(std::move(key_folder))),
            {machine_id});
    }

    std::unique_ptr<platform::DataProtection> protection() { return make_protection(key_folder(), machine_id_file()); }
    std::unique_ptr<platform::DataProtection> key_file_only() const {
        return platform::posix::make_key_file_protection(key_folder(), {machine_id_file()});
    }

    fs::path key_folder() const { return root_.path() / "data" / kAppId; }
    fs::path key_file() const { return key_folder() / "protection.key"; }
};

class Keyring : public KeyringFixture {
protected:
    Keyring() : keyring_(root_.path() / "keyring"), bus_(keyring_.bus_address()) {}
    void SetUp() override {
        if (bus_.bound_elsewhere()) GTEST_SKIP() << "needs a process of its own, as CTest gives it";
    }

    PrivateKeyring keyring_;
    SessionBus bus_;
};

TEST_F(Keyring, KeepsTheKeyLabelledWithTheProductNameAndNoKeyFile) {
    const auto blob = protection()->protect(bytes_of("session"));
    ASSERT_TRUE(blob.ok()) << blob.error();
    EXPECT_FALSE(fs::exists(key_file()));

    const auto listing = list_keys(keyring_.bus_address());
    EXPECT_EQ(listing.items, 1) << listing.text;
    EXPECT_NE(listing.text.find(std::string("label = ") + kLabel + "\n"), std::string::npos) << listing.text;
    EXPECT_NE(listing.text.find(std::string("schema = ") + kAppId + ".ProtectionKey"), std::string::npos)
        << listing.text;

    // Another instance finds the same key, and protecting again makes no second one.
    const auto opened = protection()->unprotect(*blob);
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(text_of(*opened), "session");
    ASSERT_TRUE(protection()->protect(bytes_of("again")).ok());
    EXPECT_EQ(list_keys(keyring_.bus_address()).items, 1);
    EXPECT_EQ(key_file_only()->unprotect(*blob).error(), "Bad message (os error 74)")
        << "the key file plays no part while the keyring answers";
}

TEST_F(Keyring, MovesAnExistingKeyFileIntoTheKeyringOnce) {
    const auto old_blob = key_file_only()->protect(bytes_of("kept before the keyring"));
    ASSERT_TRUE(old_blob.ok()) << old_blob.error();
    const std::string file_key = read_text(key_file());
    ASSERT_EQ(file_key.size(), 32u);

    const auto opened = protection()->unprotect(*old_blob);
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(text_of(*opened), "kept before the keyring");
    EXPECT_FALSE(fs::exists(key_file())) << "the file goes once the keyring holds its key";
    EXPECT_EQ(list_keys(keyring_.bus_address()).items, 1);

    const auto new_blob = protection()->protect(bytes_of("kept in the keyring"));
    ASSERT_TRUE(new_blob.ok()) << new_blob.error();
    EXPECT_FALSE(fs::exists(key_file()));
    EXPECT_TRUE(protection()->unprotect(*old_blob).ok());
    EXPECT_EQ(list_keys(keyring_.bus_address()).items, 1);

    // A move cut short after the keyring took the key, before the file was
    // removed, is finished by the next use.
    write_text(key_file(), file_key);
    fs::permissions(key_file(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    EXPECT_TRUE(protection()->unprotect(*new_blob).ok());
    EXPECT_FALSE(fs::exists(key_file()));
}

TEST_F(Keyring, KeyFileWithAnotherKeyStaysAndItsBlobsStillOpen) {
    const auto keyring_blob = protection()->protect(bytes_of("keyring"));
    ASSERT_TRUE(keyring_blob.ok()) << keyring_blob.error();
    // As if saved where no keyring answered.
    const auto file_blob = key_file_only()->protect(bytes_of("file"));
    ASSERT_TRUE(file_blob.ok()) << file_blob.error();

    for (const auto& [blob, text] : {std::pair{*keyring_blob, "keyring"}, std::pair{*file_blob, "file"}}) {
        const auto opened = protection()->unprotect(blob);
        ASSERT_TRUE(opened.ok()) << text << ": " << opened.error();
        EXPECT_EQ(text_of(*opened), text);
    }
    EXPECT_TRUE(fs::exists(key_file()));
    const auto fresh = protection()->protect(bytes_of("fresh"));
    ASSERT_TRUE(fresh.ok());
    EXPECT_FALSE(key_file_only()->unprotect(*fresh).ok()) << "new blobs use the keyring's key";
    EXPECT_EQ(list_keys(keyring_.bus_address()).items, 1);
}

// Either no bus at all, or a bus on which nothing serves the keyring.
class WithoutKeyring : public KeyringFixture, public ::testing::WithParamInterface<bool> {
protected:
    WithoutKeyring()
        : bare_bus_(GetParam() ? std::optional<PrivateBus>(std::in_place, root_.path()) : std::nullopt),
          bus_(bare_bus_ ? bare_bus_->address() : "unix:path=" + (root_.path() / "no-bus-here").string()) {}
    void SetUp() override {
        if (bus_.bound_elsewhere()) GTEST_SKIP() << "needs a process of its own, as CTest gives it";
    }

    std::optional<PrivateBus> bare_bus_;
    SessionBus bus_;
};

TEST_P(WithoutKeyring, TheKeyFileKeepsTheKey) {
    const auto blob = protection()->protect(bytes_of("payload"));
    ASSERT_TRUE(blob.ok()) << blob.error();
    struct stat st {};
    ASSERT_EQ(::stat(key_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(protection()->unprotect(*blob).ok());
    EXPECT_TRUE(key_file_only()->unprotect(*blob).ok());

    ASSERT_TRUE(host().save_auth_state({"u", "a", "r"}).ok());
    EXPECT_EQ(host().load_auth_state().value(), (AuthState{"u", "a", "r"}));
}

INSTANTIATE_TEST_SUITE_P(Bus, WithoutKeyring, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "BusWithoutKeyring" : "NoBusAtAll";
                         });

// A key the user deleted from the keyring takes its blobs with it: they fail
// to open and stay as they are; the next protection makes a new key there.
TEST_F(Keyring, AKeyDeletedFromTheKeyringIsMadeAnewThere) {
    ASSERT_TRUE(host().save_auth_state({"u", "a", "r"}).ok());
    const std::string stored = read_text(store_file());
    ASSERT_TRUE(platform::linux_backend::make_secret_service_keys({kLabel, kAppId})->remove().ok());
    EXPECT_EQ(list_keys(keyring_.bus_address()).items, 0);

    const auto loaded = host().load_auth_state();
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "Bad message (os error 74)");
    EXPECT_EQ(read_text(store_file()), stored);

    ASSERT_TRUE(host().save_auth_state({"u2", "a2", "r2"}).ok());
    EXPECT_EQ(host().load_auth_state().value(), (AuthState{"u2", "a2", "r2"}));
    EXPECT_EQ(list_keys(keyring_.bus_address()).items, 1);
    EXPECT_FALSE(fs::exists(key_file()));
}

// Load and save fail with the keyring's text, the stored session stays byte
// for byte, no other key is made, and once the keyring opens again the
// session loads as it was saved.
TEST_F(Keyring, LockedKeyringLosesNoSession) {
    const AuthState saved{"user-1", "access-token", "refresh-token"};
    struct Case {
        const char* name;
        bool restart_locked;  // otherwise locked through the API while running
    };
    for (const Case c : {Case{"locked while running", false}, Case{"started locked", true}}) {
        ASSERT_TRUE(host().save_auth_state(saved).ok()) << c.name;
        const std::string stored = read_text(store_file());
        if (c.restart_locked)
            keyring_.restart(false);
        else
            keyring_.lock_all();

        const auto loaded = host().load_auth_state();
        ASSERT_FALSE(loaded.ok()) << c.name;
        EXPECT_EQ(loaded.error(), kLocked) << c.name;
        const auto resaved = host().save_auth_state(AuthState{"user-2", "a2", "r2"});
        ASSERT_FALSE(resaved.ok()) << c.name;
        EXPECT_EQ(resaved.error(), kLocked) << c.name;
        EXPECT_EQ(read_text(store_file()), stored) << c.name;
        EXPECT_FALSE(fs::exists(key_file())) << c.name << ": no key may be made while the keyring refuses";
        EXPECT_EQ(list_keys(keyring_.bus_address()).items, 1) << c.name;
        EXPECT_TRUE(host().clear_auth_state().ok()) << c.name << ": clearing needs no key";
        write_text(store_file(), stored);

        keyring_.restart(true);
        const auto reopened = host().load_auth_state();
        ASSERT_TRUE(reopened.ok()) << c.name << ": " << reopened.error();
        EXPECT_EQ(reopened.value(), saved) << c.name;
    }
}

// Every operation of one program reuses its one connection, and a locked
// keyring asks the user once: after a refusal, the reads and saves the page
// makes on its own fail as the refused one did without a new prompt, until
// the user acts.
TEST_F(Keyring, ConnectsOnceAndPromptsAgainOnlyAfterTheUserActs) {
    const AuthState saved{"user-1", "access-token", "refresh-token"};
    ServiceCalls calls(keyring_.bus_address());
    ASSERT_TRUE(host().save_auth_state(saved).ok());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(host().load_auth_state().ok());
    EXPECT_EQ(calls.count("OpenSession"), 1);
    EXPECT_EQ(calls.count("Unlock"), 0);

    keyring_.lock_all();
    EXPECT_EQ(host().load_auth_state().error(), kLocked);
    EXPECT_EQ(calls.count("Unlock"), 1) << "the locked keyring is asked to unlock";
    EXPECT_EQ(host().load_auth_state().error(), kLocked);
    EXPECT_EQ(host().save_auth_state(saved).error(), kLocked);
    EXPECT_EQ(calls.count("Unlock"), 1) << "no prompt after a refusal until the user acts";

    host().user_acted();
    EXPECT_EQ(host().load_auth_state().error(), kLocked);
    EXPECT_EQ(calls.count("Unlock"), 2) << "the user's action brings the prompt back once";
    EXPECT_EQ(host().load_auth_state().error(), kLocked);
    EXPECT_EQ(calls.count("Unlock"), 2);
    EXPECT_EQ(calls.count("OpenSession"), 1);

    keyring_.restart(true);
    EXPECT_EQ(host().load_auth_state().value(), saved) << "a keyring that restarted is found again";
    EXPECT_EQ(calls.count("OpenSession"), 2);
}

}  // namespace
}  // namespace vantorel::testing
