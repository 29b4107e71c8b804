#pragma once
// The gateway as one object: storage, scheduler and HTTP server, started and
// stopped together. Tests run it in-process on a free loopback port.

#include <httplib.h>

#include <map>
#include <memory>
#include <mutex>

#include "context.hpp"
#include "cors.hpp"
#include "outcome.hpp"
#include "scheduler.hpp"

namespace devgw {

class Gateway {
public:
    // Opens (or creates) the data folder and database and prepares routes;
    // the port is bound by bind().
    static Outcome<std::unique_ptr<Gateway>> create(Settings settings, Clock clock, LogSink log);

    class Key {
        friend class Gateway;
        Key() = default;
    };
    Gateway(Key, std::unique_ptr<Db> db, Settings settings, Clock clock, LogSink log);
    ~Gateway();
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    // Binds the configured address; port 0 picks a free one. Returns the port.
    Outcome<int> bind();
    // Serves until stop(); starts the scheduler first.
    void run();
    void stop();
    int port() const { return ctx_.port.load(); }
    Context& context() { return ctx_; }

private:
    void install_hooks();
    void log_request(const httplib::Request& req, const httplib::Response& res);

    std::unique_ptr<Db> db_;
    Context ctx_;
    Cors cors_;
    Scheduler scheduler_;
    httplib::Server server_;
    std::mutex timing_mutex_;
    std::map<const httplib::Request*, std::chrono::steady_clock::time_point> started_;
};

}  // namespace devgw
