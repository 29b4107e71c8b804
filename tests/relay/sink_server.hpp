#pragma once
// A one-connection HTTP peer on a free loopback port that reads a request
// body of any size without keeping it: it counts the bytes, may stop reading
// after a given number of them (a peer that has stalled), and answers 200
// once the whole body has arrived.

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>

namespace vantorel::relay::testing {

class SinkServer {
public:
    // Reads at most `read_limit` body bytes, then reads nothing more.
    explicit SinkServer(std::uint64_t read_limit = std::numeric_limits<std::uint64_t>::max());
    SinkServer(const SinkServer&) = delete;
    SinkServer& operator=(const SinkServer&) = delete;
    ~SinkServer();

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::uint64_t received() const { return received_.load(); }
    bool connected() const { return connected_.load(); }

private:
    void serve_one();

    int listener_ = -1;
    int port_ = 0;
    std::uint64_t read_limit_;
    std::atomic<std::uint64_t> received_{0};
    std::atomic<bool> connected_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace vantorel::relay::testing
