#pragma once
// An HTTP server on a free loopback port, run on its own thread for the life
// of the object, that records every request it receives.

#include <httplib.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::testing {

struct Received {
    std::string method;
    std::string target;                         // as on the request line
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

class LoopbackServer {
public:
    explicit LoopbackServer(Handler handler,
                            std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>(),
                            std::string scheme = "http");
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer();

    int port() const { return port_; }
    std::string url() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }
    std::vector<Received> received() const;

    // The underlying server, for routes that need more than the one handler.
    httplib::Server& server() { return *server_; }

private:
    std::unique_ptr<httplib::Server> server_;
    std::string scheme_;
    mutable std::mutex mutex_;
    std::vector<Received> received_;
    int port_ = -1;
    std::thread thread_;
};

// A handler that answers every request with the same status, body and headers.
Handler answer_with(int status, std::string body = {},
                    std::vector<std::pair<std::string, std::string>> headers = {});

}  // namespace vantorel::testing
