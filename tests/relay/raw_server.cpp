/*
 * Listens on loopback and serves a single client on a thread of its own: it reads one request,
 * sends the fixed answer and waits for the client to close. Only that thread writes request_, and
 * joining it is what lets the text be read without a lock. Both request() and the destructor may
 * join, so each checks joinable() first.
 */
#include "raw_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace vantorel::relay::testing {

RawServer::RawServer(std::string answer) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so bind picks a free one and getsockname reads it back for url().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("raw server could not listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve_one(); });
}

RawServer::~RawServer() {
    // Unblocks accept() when no client ever came.
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
}

const std::string& RawServer::request() {
    if (thread_.joinable()) thread_.join();
    return request_;
}

void RawServer::serve_one() {
    const int peer = ::accept(listener_, nullptr, nullptr);
    if (peer < 0) return;
    char chunk[4096];
    std::size_t expected = std::string::npos;
    while (request_.size() < expected) {
        const ssize_t got = ::recv(peer, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        request_.append(chunk, static_cast<std::size_t>(got));
        const auto head_end = request_.find("\r\n\r\n");
        if (expected == std::string::npos && head_end != std::string::npos) {
            const auto field = request_.find("\r\nContent-Length: ");
            // The 18 skips the line break, the name, the colon and the space. A field past the
            // blank line, or none at all, means no body. With a head ending at 100 and a length of
            // 5, the loop runs until 109 bytes are in.
            const std::size_t body = field < head_end ? std::strtoull(request_.c_str() + field + 18, nullptr, 10) : 0;
            expected = head_end + 4 + body;
        }
    }
    ::send(peer, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    ::shutdown(peer, SHUT_WR);
    // Reading on until the client closes keeps unread bytes from turning the close into a reset,
    // which could cost the client the end of the answer.
    while (::recv(peer, chunk, sizeof chunk, 0) > 0) {
    }
    ::close(peer);
}

}  // namespace vantorel::relay::testing
