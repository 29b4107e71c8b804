#pragma once
// A one-connection HTTP peer on a free loopback port that answers with fixed
// bytes and keeps the request exactly as it came off the wire: for checks a
// full server would hide (empty header values, answers without
// Content-Type, repeated or malformed headers).

#include <string>
#include <thread>

namespace vantorel::relay::testing {

class RawServer {
public:
    explicit RawServer(std::string answer);
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;
    ~RawServer();

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The request head and body as received; waits until the client has
    // closed the connection.
    const std::string& request();

private:
    void serve_one();

    int listener_ = -1;
    int port_ = 0;
    std::string answer_;
    std::string request_;
    std::thread thread_;
};

}  // namespace vantorel::relay::testing
