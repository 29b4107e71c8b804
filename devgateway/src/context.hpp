/*
 * Bundles the state that handlers share by reference. Settings, clock and log sink are const after
 * construction, the port is atomic, and the deletion switches are copied in and out under a mutex.
 * The database is only referenced, so it must outlive the Context.
 */
#pragma once
// What every route module shares: settings, clock, database, folders, and the
// few switches the admin API flips at run time.

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "db.hpp"
#include "faults.hpp"
#include "options.hpp"
#include "passwords.hpp"
#include "util.hpp"

namespace devgw {

using LogSink = std::function<void(const std::string& line)>;

// How task deletion answers, so the client's fallback chain can be exercised.
struct DeletionMode {
    bool delete_method_405 = false;
    bool delete_fallback_404 = false;
    bool remove_fallback_404 = false;
};

class Context {
public:
    // Members initialise in declaration order, so settings must stay declared before passwords,
    // which reads it; s has been moved from by then.
    Context(Settings s, Clock c, Db& database, LogSink sink)
        : settings(std::move(s)),
          clock(std::move(c)),
          db(database),
          log(std::move(sink)),
          passwords(settings.password_hash_slots, std::chrono::milliseconds(settings.password_hash_wait_ms)) {
        assets_dir = settings.data_dir / "assets";
        results_dir = settings.data_dir / "results";
    }

    const Settings settings;
    const Clock clock;
    Db& db;
    const LogSink log;
    PasswordHasher passwords;
    std::filesystem::path assets_dir;
    std::filesystem::path results_dir;
    Faults faults;
    std::atomic<int> port{0};
    // The empty default makes a call harmless before a real one is installed. No lock guards it,
    // so assign it before other threads may call it.
    std::function<void()> wake_scheduler = [] {};

    std::int64_t now() const { return clock(); }
    std::string now_iso() const { return iso_time(clock()); }
    std::string base_url() const {
        const std::string host = settings.host == "0.0.0.0" ? "127.0.0.1" : settings.host;
        return "http://" + host + ":" + std::to_string(port.load());
    }

    DeletionMode deletion() const {
        std::lock_guard lock(mutex_);
        return deletion_;
    }
    void set_deletion(DeletionMode mode) {
        std::lock_guard lock(mutex_);
        deletion_ = mode;
    }

private:
    mutable std::mutex mutex_;
    DeletionMode deletion_;
};

}  // namespace devgw
