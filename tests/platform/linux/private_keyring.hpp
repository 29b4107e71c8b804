/*
 * Runs a D-Bus daemon and a keyring daemon as child processes, for tests that need a real Secret
 * Service. PrivateKeyring first builds a PrivateBus, whose address is the first line its daemon
 * prints, then starts the keyring with that address in its environment and polls until the service
 * is up. Queries and the lock request open a connection for one call and close it again. The
 * constructors throw when a daemon does not come up. Members are destroyed in reverse order, so
 * the keyring ends before its bus.
 */
#pragma once
// A session bus and a real gnome-keyring-daemon of the test's own, never the
// user's: the bus reads a configuration written into a temporary folder (no
// service activation, so nothing else starts), and the keyring keeps its
// files under the same folder. The login collection is made, or unlocked,
// with a password written to the daemon's standard input.

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/temporary_directory.hpp"

namespace vantorel::testing {

inline constexpr char kKeyringPassword[] = "keyring password";

// A process ended with SIGTERM, and waited for, when it goes out of scope,
// or when the test process dies first, so that no daemon outlives the test
// and keeps its output open.
class ChildProcess {
public:
    // `input` is written to its standard input, which is then closed; its
    // first line of standard output is kept when `read_line`. What it writes
    // to standard error goes to `log`.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 const fs::path& log, std::optional<std::string> input = std::nullopt, bool read_line = false) {
        int in[2] = {-1, -1}, out[2] = {-1, -1};
        // Close-on-exec keeps the pipe ends out of the new program; the copies that dup2 makes on
        // 0, 1 and 2 lack the flag and stay open.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        // Built before the fork, since allocating memory in the child of a threaded process can
        // deadlock. The pointers refer to the caller's strings, which outlive this constructor.
        std::vector<char*> args, env;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // If the parent died before prctl took effect, its death signal would never come; the
            // changed parent id gives that away. _exit skips the exit handlers and buffers copied
            // from the test process.
            if (::getppid() != parent) ::_exit(127);
            const int null = ::open("/dev/null", O_WRONLY);
            // Appending keeps the output of earlier runs when the keyring is restarted with the
            // same log.
            const int errors = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(in[0], 0);
            ::dup2(read_line ? out[1] : null, 1);
            ::dup2(errors >= 0 ? errors : null, 2);
            ::execvpe(args[0], args.data(), env.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // The odd cast and negation only silence the warning about an unused result.
        if (input) (void)!::write(in[1], input->data(), input->size());
        ::close(in[1]);
        // Reads byte by byte so as to stop at the newline. If the child exits first, the read ends
        // and the line holds what had arrived, perhaps nothing. The parent's copy of the write end
        // had to be closed above for that end to be seen.
        if (read_line) {
            char c;
            while (::read(out[0], &c, 1) == 1 && c != '\n') line_ += c;
        }
        ::close(out[0]);
    }
    // A copy would signal and wait for the same process a second time.
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(); }

    // May be called repeatedly: after the wait pid_ is -1, so the destructor cannot signal an id
    // that the system has since given to another process.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    const std::string& line() const { return line_; }

private:
    pid_t pid_ = -1;
    std::string line_;
};

class PrivateBus {
public:
    explicit PrivateBus(const fs::path& folder) {
        const auto config = folder / "bus.conf";
        write_text(config, R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" + folder.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        // --nofork keeps the daemon the direct child, so ChildProcess can end it, and the address
        // goes to standard output, whose first line is kept.
        daemon_.emplace(std::vector<std::string>{"dbus-daemon", "--config-file=" + config.string(), "--nofork",
                                                 "--print-address=1"},
                        std::vector<std::string>{"PATH=/usr/bin:/bin"}, folder / "bus.log", std::nullopt, true);
        address_ = daemon_->line();
        // An empty line means that the daemon exited before it printed an address; its messages
        // are in bus.log.
        if (address_.empty()) throw std::runtime_error("dbus-daemon gave no address");
    }
    const std::string& address() const { return address_; }

    // Whether `name` has an owner on this bus.
    bool has_owner(const char* name) const {
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (connection == nullptr) {
            g_clear_error(&error);
            return false;
        }
        GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        gboolean owned = FALSE;
        if (reply != nullptr) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        return owned;
    }

private:
    // Optional because the daemon can start only after the constructor's body has written its
    // configuration.
    std::optional<ChildProcess> daemon_;
    std::string address_;
};

// gnome-keyring-daemon serving the Secret Service on a private bus.
class PrivateKeyring {
public:
    // bus_ is ready before start() runs, which needs its address.
    explicit PrivateKeyring(const fs::path& folder) : folder_(folder), bus_(folder) { start(true); }

    const std::string& bus_address() const { return bus_.address(); }

    // Started again without the password, the login collection stays locked.
    void restart(bool unlocked) {
        daemon_.reset();
        // Waits up to 200 times 10 ms, about two seconds, for the bus to drop the old daemon's
        // name; otherwise start() could take the old owner for the new one.
        for (int i = 0; i < 200 && bus_.has_owner("org.freedesktop.secrets"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        start(unlocked);
    }

    // Locks every collection through the Secret Service API.
    void lock_all() const {
        // The text parses to a tuple holding an array of object paths, here just the login
        // collection's.
        GVariant* reply =
            call("Lock", g_variant_new_parsed("([objectpath '/org/freedesktop/secrets/collection/login'],)"));
        if (reply == nullptr) throw std::runtime_error("the keyring did not lock");
        g_variant_unref(reply);
    }

private:
    void start(bool unlocked) {
        const auto home = folder_ / "home";
        // Existing folders are no error, so a restart finds the keyring files of the run before.
        fs::create_directories(home / "runtime");
        // The runtime directory must belong to its user alone, as the XDG specification asks.
        fs::permissions(home / "runtime", fs::perms::owner_all);
        std::vector<std::string> argv{"gnome-keyring-daemon", "--foreground", "--components=secrets"};
        // With this option the daemon reads the password from standard input up to its end, which
        // ChildProcess brings about by closing the pipe.
        if (unlocked) argv.emplace_back("--unlock");
        daemon_.emplace(argv,
                        std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + home.string(),
                                                 "XDG_DATA_HOME=" + (home / "data").string(),
                                                 "XDG_CONFIG_HOME=" + (home / "config").string(),
                                                 "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                                                 "DBUS_SESSION_BUS_ADDRESS=" + bus_.address()},
                        folder_ / "keyring.log", unlocked ? std::optional<std::string>(kKeyringPassword) : std::nullopt);
        // Allows 500 pauses of 10 ms, about five seconds plus the calls. A locked start needs only
        // the name; an unlocked one also waits for the default collection.
        for (int i = 0; i < 500; ++i) {
            if (bus_.has_owner("org.freedesktop.secrets") && (!unlocked || login_ready())) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        throw std::runtime_error("gnome-keyring-daemon did not come up");
    }

    // The service answers "/" when the alias points to no collection. The path is borrowed from
    // the reply, so it is compared before the reply is released.
    bool login_ready() const {
        GVariant* reply = call("ReadAlias", g_variant_new("(s)", "default"));
        if (reply == nullptr) return false;
        const gchar* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        const bool ready = std::string(path) != "/";
        g_variant_unref(reply);
        return ready;
    }

    // Takes over the floating `arguments` and returns a reply that the caller must release, or
    // null on failure.
    GVariant* call(const char* method, GVariant* arguments) const {
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            bus_.address().c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (connection == nullptr) {
            // No call will consume the arguments here, so they are sunk and released to avoid a
            // leak.
            g_variant_unref(g_variant_ref_sink(arguments));
            return nullptr;
        }
        GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                      "org.freedesktop.Secret.Service", method, arguments, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        return reply;
    }

    fs::path folder_;
    PrivateBus bus_;
    // Declared after bus_ and so destroyed before it.
    std::optional<ChildProcess> daemon_;
};

}  // namespace vantorel::testing
