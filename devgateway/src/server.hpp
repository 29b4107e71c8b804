#pragma once
// The gateway as one object: the data folder's lock, storage, scheduler, the
// HTTP routes and the connections that feed them, started and stopped
// together. Tests run it in-process on a free loopback port.

#include <httplib.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "context.hpp"
#include "cors.hpp"
#include "instance_lock.hpp"
#include "listener.hpp"
#include "outcome.hpp"
#include "scheduler.hpp"

namespace devgw {

class Gateway {
public:
    // Locks the data folder (one gateway per folder), opens or creates it
    // and its database and prepares routes; the port is bound by bind().
    static Outcome<std::unique_ptr<Gateway>> create(Settings settings, Clock clock, LogSink log);

    class Key {
        friend class Gateway;
        Key() = default;
    };
    Gateway(Key, std::unique_ptr<InstanceLock> lock, std::unique_ptr<Db> db, Settings settings, Clock clock,
            LogSink log);
    ~Gateway();
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    // Binds the configured address; port 0 picks a free one. Returns the
    // port, or says that another program has it.
    Outcome<int> bind();
    // Serves until stop(); starts the scheduler first.
    void run();
    void stop();
    int port() const { return ctx_.port.load(); }
    Context& context() { return ctx_; }

private:
    // The HTTP library's routing and answers, fed one request at a time by
    // the listener instead of the library's own connection loop.
    class Routes : public httplib::Server {
    public:
        bool serve(httplib::Stream& stream, bool close_connection, bool& connection_closed);
        // Ends the connection of the request this thread is serving without
        // an answer; whatever the library then writes goes nowhere.
        void drop_current_connection();
        // The library looks at its listening socket only to tell whether it
        // is shutting down, and then stops streamed answers (result files)
        // midway. It has no socket of its own here; a placeholder stands for
        // "serving".
        void set_serving(bool serving) { svr_sock_ = serving ? 0 : INVALID_SOCKET; }

    private:
        // The connection each handler thread is serving: a request reaches
        // the hooks on the thread that serves it, without its socket.
        std::mutex serving_mutex_;
        std::map<std::thread::id, socket_t> serving_;
    };

    void install_hooks();
    void log_request(const httplib::Request& req, const httplib::Response& res);
    httplib::Response refusal(const RequestHead& head, const ApiError& error);

    std::unique_ptr<InstanceLock> lock_;
    std::unique_ptr<Db> db_;
    Context ctx_;
    Cors cors_;
    Scheduler scheduler_;
    Routes server_;
    Listener listener_;
    std::mutex timing_mutex_;
    std::map<const httplib::Request*, std::chrono::steady_clock::time_point> started_;
};

}  // namespace devgw
