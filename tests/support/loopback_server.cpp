/*
 * Runs an HTTP server on its own thread and stores a copy of each GET or POST request before the
 * given handler answers it. The constructor registers the routes, binds a port, starts the thread
 * and waits until it is running, so the URL works as soon as the object exists. The recorded list
 * is shared between the server and the test, and both sides reach it under one mutex.
 */
#include "support/loopback_server.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace vantorel::testing {
namespace {

std::string lower_case(std::string text) {
    // std::tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// httplib adds these to every request it hands over; no client sent them.
bool added_by_server(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

}  // namespace

LoopbackServer::LoopbackServer(Handler handler, std::unique_ptr<httplib::Server> server,
                               std::string scheme)
    : server_(std::move(server)), scheme_(std::move(scheme)) {
    const auto record = [this, handler = std::move(handler)](const httplib::Request& request,
                                                               httplib::Response& response) {
        Received seen{request.method, request.target, {}, request.body};
        for (const auto& [name, value] : request.headers) {
            // For a header sent twice, emplace keeps the first value.
            if (!added_by_server(name)) seen.headers.emplace(lower_case(name), value);
        }
        {
            // Released before the handler runs, so a handler may call received() without deadlock.
            const std::lock_guard lock(mutex_);
            received_.push_back(std::move(seen));
        }
        handler(request, response);
    };
    server_->Get(".*", record);
    server_->Post(".*", record);
    port_ = server_->bind_to_any_port("127.0.0.1");
    // Thrown before the thread starts, so there is nothing to join.
    if (port_ <= 0) throw std::runtime_error("no free loopback port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only takes effect on a running server, so the destructor must
    // not be able to overtake the start.
    while (!server_->is_running()) std::this_thread::yield();
}

LoopbackServer::~LoopbackServer() {
    server_->stop();
    // Destroying a thread that is still joinable would terminate the process.
    thread_.join();
}

std::vector<Received> LoopbackServer::received() const {
    const std::lock_guard lock(mutex_);
    return received_;
}

Handler answer_with(int status, std::string body,
                    std::vector<std::pair<std::string, std::string>> headers) {
    // Captures copies, since the handler outlives this call.
    return [=](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        for (const auto& [name, value] : headers) response.headers.emplace(name, value);
        response.body = body;
    };
}

}  // namespace vantorel::testing
