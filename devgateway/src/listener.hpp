#pragma once
// The gateway's connections. One listening socket, bound without port
// sharing so a second gateway cannot take half the connections. One thread
// accepts and reads every request head, and every small body, without
// blocking, within a byte and field bound and a deadline. A fixed pool of
// handler threads then serves complete requests only: a slow or silent peer
// costs a buffer, never a handler. The bodies of the streamed paths (uploads)
// are the one exception: their handler reads them as they arrive.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "outcome.hpp"
#include "request_head.hpp"

namespace devgw {

struct ListenerOptions {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port
    int threads = 64;
    std::size_t max_connections = 256;
    // A request's head, and a body read before handling, must arrive within
    // this time of its first byte.
    std::chrono::milliseconds head_timeout{10000};
    // A connection may wait this long for its next request.
    std::chrono::milliseconds idle_timeout{5000};
    // One read or write of a handler may wait this long.
    std::chrono::milliseconds io_timeout{5000};
    std::size_t max_requests_per_connection = 1000;
    HeadLimits head_limits;
    // Bodies other than those of the streamed paths are read whole before
    // handling, inflated if sent compressed, and never exceed this.
    std::size_t max_body = 1 << 20;
    // A body up to this much beyond max_body is read and dropped before the
    // refusal, so a client still sending can read the answer.
    std::uint64_t drain_allowance = 64ull << 20;
    std::vector<std::string> streamed_paths;  // POST only
};

class Listener {
public:
    // Serves one complete request from the stream, as the HTTP library's own
    // connection loop would; false ends the connection.
    using Serve = std::function<bool(httplib::Stream& stream, bool close_connection, bool& connection_closed)>;
    // The answer to a request refused before any handler saw it. The head
    // holds what could be read of it (nothing, for a head that never ended).
    using Refuse = std::function<httplib::Response(const RequestHead& head, const ApiError& error)>;

    explicit Listener(ListenerOptions options);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Binds and listens; returns the port.
    Outcome<int> bind();
    // Serves until stop(); handlers finish the requests they hold.
    void run(Serve serve, Refuse refuse);
    // May be called from any thread, before, during or after run().
    void stop();

private:
    using Time = std::chrono::steady_clock::time_point;
    enum class Phase { Head, Body, Drain, Closing };

    struct Connection {
        int fd = -1;
        std::string buffer;
        Phase phase = Phase::Head;
        Time deadline;
        bool started = false;      // a byte of the current request has arrived
        bool peer_closed = false;  // the peer sends nothing more
        std::size_t served = 0;
        RequestHead head;
        std::size_t head_size = 0;
        std::uint64_t to_discard = 0;  // Drain and Closing: bytes still to drop
    };

    // A complete request on its way to a handler thread.
    struct Job {
        int fd = -1;
        std::string input;                        // what the handler reads first
        std::optional<std::uint64_t> from_socket;  // then this much more; nothing: unbounded
        bool framed = false;                       // input holds the whole request
        std::string next;                          // bytes of the requests after it
        std::size_t served = 0;
        bool last = false;                         // the peer sends nothing more
    };

    // A connection coming back from a handler thread.
    struct Returned {
        int fd = -1;
        bool keep = false;
        std::string next;
        std::size_t served = 0;
    };

    void accept_all(Time now);
    void on_readable(int fd, Time now);
    void advance(int fd, Time now);
    void finish_body(Connection& c, Time now);
    void dispatch(Connection& c, Job job);
    void refuse(Connection& c, const ApiError& error, Time now);
    void close_connection(int fd);
    void take_returns(Time now);
    void linger(int fd, Time now);
    void expire(Time now);
    int wait_ms(Time now) const;
    bool streamed(const RequestHead& head) const;
    std::size_t read_budget(const Connection& c) const;

    void work();

    const ListenerOptions options_;
    Serve serve_;
    Refuse refuse_;
    int listen_fd_ = -1;
    int epoll_fd_ = -1;
    int wake_fd_ = -1;
    std::atomic<bool> stopping_{false};

    // Owned by the thread in run().
    std::unordered_map<int, Connection> connections_;
    std::size_t in_flight_ = 0;
    std::optional<Time> accept_paused_until_;

    std::mutex jobs_mutex_;
    std::condition_variable jobs_ready_;
    std::deque<Job> jobs_;
    bool workers_stop_ = false;
    std::vector<std::thread> workers_;

    std::mutex returns_mutex_;
    std::vector<Returned> returns_;
};

}  // namespace devgw
