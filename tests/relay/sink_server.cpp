/*
 * Listens on a loopback port, then serves a single connection on a background thread that parses
 * the request head and counts the body bytes. It answers once the body is complete, or else holds
 * the connection open. The counters and flags shared with the test thread are atomics, and the
 * destructor sets one to end the polling loops before it joins.
 */
#include "sink_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace vantorel::relay::testing {

SinkServer::SinkServer(std::uint64_t read_limit) : read_limit_(read_limit) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so bind picks a free one and getsockname reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("sink server could not listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve_one(); });
}

SinkServer::~SinkServer() {
    // The flag ends the 50 ms polling loops; the shutdown wakes a thread still blocked in accept,
    // which would otherwise hang the join.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
}

void SinkServer::serve_one() {
    const int peer = ::accept(listener_, nullptr, nullptr);
    if (peer < 0) return;
    connected_ = true;
    std::string head;
    char chunk[64 * 1024];
    std::uint64_t expected = 0;
    bool have_head = false;
    bool closed = false;
    while (!stopping_ && !closed) {
        if (have_head && (received_ >= expected || received_ >= read_limit_)) break;
        pollfd readable{peer, POLLIN, 0};
        if (::poll(&readable, 1, 50) <= 0) continue;
        std::size_t want = sizeof chunk;
        // The subtraction can't wrap, because the loop has already left once received_ reaches
        // read_limit_.
        if (have_head) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, read_limit_ - received_));
        const ssize_t got = ::recv(peer, chunk, want, 0);
        if (got <= 0) {
            closed = true;
            break;
        }
        if (have_head) {
            received_ += static_cast<std::uint64_t>(got);
            continue;
        }
        head.append(chunk, static_cast<std::size_t>(got));
        const auto end = head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        const auto field = head.find("\r\nContent-Length: ");
        // The searched text is 18 characters with its CRLF. A missing field gives npos, which is
        // not below end, so the length becomes 0.
        expected = field < end ? std::strtoull(head.c_str() + field + 18, nullptr, 10) : 0;
        received_ = head.size() - (end + 4);
        have_head = true;
    }
    if (have_head && received_ >= expected && !closed) {
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        ::send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
    } else {
        // A stalled peer reads nothing more until the client gives up.
        while (!stopping_) {
            // POLLIN is left out: unread body bytes would make it fire at once and end the stall.
            pollfd hangup{peer, POLLRDHUP, 0};
            if (::poll(&hangup, 1, 50) > 0) break;
        }
    }
    ::close(peer);
}

}  // namespace vantorel::relay::testing
