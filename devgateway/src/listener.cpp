/*
 * Runs an epoll loop that holds idle and half-read connections, and a pool of threads that answer
 * requests. Arriving bytes move a connection through its phases; when its request can be served,
 * the descriptor leaves epoll and the map and travels in a Job to a worker, which hands it back as
 * a Returned entry and wakes the loop through an eventfd. A descriptor thus has one owner at a
 * time, and the two queues, each under its mutex, are the hand-over points. bind() must succeed
 * before run(), which lasts until stop().
 */
#include "listener.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "inflate.hpp"

namespace devgw {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A refused connection is still read from for a moment before it closes, so
// a client that is still sending reads the refusal instead of a reset.
constexpr std::chrono::milliseconds kLinger{1000};
// Bounds the lingering read by volume as kLinger does by time; whichever runs out first closes the
// connection.
constexpr std::uint64_t kLingerBytes = 1 << 20;
// While descriptors run out, accepting pauses instead of spinning.
constexpr std::chrono::milliseconds kAcceptPause{100};
constexpr int kMaxEvents = 64;

const char* reason_phrase(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 408: return "Request Timeout";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 415: return "Unsupported Media Type";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

std::string wire_answer(const httplib::Response& res) {
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reason_phrase(res.status) + "\r\n";
    // These two headers are written below from the real body size, so a value already in the
    // response must not go out beside them.
    for (const auto& [name, value] : res.headers)
        if (name != "Content-Length" && name != "Connection") out += name + ": " + value + "\r\n";
    out += "Content-Length: " + std::to_string(res.body.size()) + "\r\nConnection: close\r\n\r\n";
    return out + res.body;
}

// True also when poll reports an error or hang-up; the recv or send that follows then gets the
// actual result. An interrupted wait starts again with the full timeout.
bool wait_for(int fd, short events, std::chrono::milliseconds timeout) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
        if (rc < 0 && errno == EINTR) continue;
        return rc > 0;
    }
}

// On failure `ip` and `port` keep the values the caller gave them.
void address_of(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    auto* raw = reinterpret_cast<sockaddr*>(&addr);
    if ((peer ? ::getpeername(fd, raw, &len) : ::getsockname(fd, raw, &len)) != 0) return;
    char host[NI_MAXHOST];
    if (::getnameinfo(raw, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0) ip = host;
    if (addr.ss_family == AF_INET) port = ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port);
    if (addr.ss_family == AF_INET6) port = ntohs(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port);
}

void best_effort_send(int fd, std::string_view bytes) {
    // A fresh or idle socket's buffer takes these few hundred bytes at once;
    // should it not, the peer was not reading anyway.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)sent;
}

// What a handler thread reads one request from and writes its answer to:
// the bytes read ahead first, then at most the rest of the request's body
// from the socket, so nothing of the next request is taken.
class ConnectionStream : public httplib::Stream {
public:
    // `from_socket` is how much may still be read after `input`: 0 means nothing more, while no
    // value means no bound, as for a chunked body whose length is unknown.
    ConnectionStream(int fd, std::string input, std::optional<std::uint64_t> from_socket, bool framed,
                     std::chrono::milliseconds io_timeout)
        : fd_(fd), input_(std::move(input)), from_socket_(from_socket), framed_(framed), io_timeout_(io_timeout) {}

    bool is_readable() const override {
        return pos_ < input_.size() || (from_socket_.value_or(1) > 0 && wait_for(fd_, POLLIN, io_timeout_));
    }
    bool is_writable() const override { return wait_for(fd_, POLLOUT, io_timeout_); }

    // Buffered bytes are returned on their own, even if fewer than asked for, so a read does not
    // wait on the socket while some remain. Returns 0 at the end of the request or when the peer
    // has closed, -1 on an error or timeout.
    ssize_t read(char* ptr, std::size_t size) override {
        if (pos_ < input_.size()) {
            const std::size_t n = std::min(size, input_.size() - pos_);
            std::memcpy(ptr, input_.data() + pos_, n);
            pos_ += n;
            return static_cast<ssize_t>(n);
        }
        if (from_socket_) {
            if (*from_socket_ == 0) return 0;
            // With 10 bytes of the body left and room for 4096, recv asks for 10; a pipelined
            // request behind them stays in the kernel.
            size = static_cast<std::size_t>(std::min<std::uint64_t>(size, *from_socket_));
        }
        for (;;) {
            const ssize_t n = ::recv(fd_, ptr, size, 0);
            if (n > 0) {
                if (from_socket_) *from_socket_ -= static_cast<std::uint64_t>(n);
                return n;
            }
            if (n == 0) return 0;
            if (errno == EINTR) continue;
            // The socket is non-blocking, so "no data yet" is normal here and is waited out for at
            // most io_timeout_ before the read fails.
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait_for(fd_, POLLIN, io_timeout_)) return -1;
        }
    }

    // Sends everything or returns -1. The timeout applies to each wait, not to the whole answer,
    // so a slow peer that keeps taking bytes is not cut off.
    ssize_t write(const char* ptr, std::size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd_, POLLOUT, io_timeout_)) {
                continue;
            } else {
                return -1;
            }
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, false, ip, port); }
    socket_t socket() const override { return fd_; }

    // Whether the request was read to its end, so the connection can carry
    // the next one.
    bool request_done() const {
        // A framed request is complete in `input_`, so nothing of it can be left on the socket.
        // Otherwise both sources must be used up; with no bound on the socket part the end is
        // unknown, and the connection is not reused.
        return framed_ || (pos_ == input_.size() && from_socket_ && *from_socket_ == 0);
    }

private:
    int fd_;
    std::string input_;
    std::size_t pos_ = 0;
    std::optional<std::uint64_t> from_socket_;
    bool framed_;
    std::chrono::milliseconds io_timeout_;
};

}  // namespace

Listener::Listener(ListenerOptions options)
    : options_(std::move(options)),
      epoll_fd_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// stop() only signals and does not wait, so run() must have returned before the object is
// destroyed. run() leaves listen_fd_ at -1, which keeps it from being closed twice.
Listener::~Listener() {
    stop();
    for (int fd : {listen_fd_, epoll_fd_, wake_fd_})
        if (fd >= 0) ::close(fd);
}

Outcome<int> Listener::bind() {
    // An IPv6 host gets brackets to set it apart from the port: "::1" with port 8080 reads
    // "[::1]:8080".
    const std::string where = (options_.host.find(':') != std::string::npos ? "[" + options_.host + "]" : options_.host) +
                              ":" + std::to_string(options_.port);
    // The constructor cannot return an error, so a failure to create either descriptor is reported
    // here.
    if (epoll_fd_ < 0 || wake_fd_ < 0) return ApiError{1, std::string("cannot set up polling: ") + std::strerror(errno)};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(options_.host.c_str(), std::to_string(options_.port).c_str(), &hints, &found))
        return ApiError{1, "cannot listen on " + where + ": " + ::gai_strerror(rc)};
    int error = 0;
    // A host may resolve to several addresses. The first that binds and listens is kept; if none
    // does, the last failure is reported.
    for (const addrinfo* a = found; a && listen_fd_ < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        // SO_REUSEADDR lets a restart take a port whose old connections
        // linger in TIME_WAIT. SO_REUSEPORT is never set: it would let a
        // second gateway bind the same port and take half the connections.
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
            listen_fd_ = fd;
        } else {
            error = errno;
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    if (listen_fd_ < 0) {
        if (error == EADDRINUSE)
            return ApiError{1, "cannot listen on " + where +
                                   ": the address is already in use (is another vantorel-devgateway running?)"};
        return ApiError{1, "cannot listen on " + where + ": " + std::strerror(error)};
    }
    std::string ip;
    int port = 0;
    // The port is read back from the socket because with port 0 the kernel has chosen it.
    address_of(listen_fd_, false, ip, port);
    return port;
}

void Listener::stop() {
    // The flag is set before the wake-up, so the loop finds it set when epoll_wait returns. A
    // stop() before run() makes run() return at once.
    stopping_ = true;
    if (wake_fd_ >= 0) {
        const std::uint64_t one = 1;
        const ssize_t written = ::write(wake_fd_, &one, sizeof one);
        (void)written;
    }
}

void Listener::run(Serve serve, Refuse refuse) {
    if (listen_fd_ < 0 || stopping_) return;
    // Both callbacks are in place before the first worker starts, so workers can call serve_
    // without a lock.
    serve_ = std::move(serve);
    refuse_ = std::move(refuse);
    for (int fd : {listen_fd_, wake_fd_}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
    }
    for (int i = 0; i < options_.threads; ++i) workers_.emplace_back([this] { work(); });

    epoll_event events[kMaxEvents];
    while (!stopping_) {
        const int n = ::epoll_wait(epoll_fd_, events, kMaxEvents, wait_ms(SteadyClock::now()));
        if (n < 0 && errno != EINTR) break;
        const Time now = SteadyClock::now();
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listen_fd_) {
                accept_all(now);
            } else if (fd == wake_fd_) {
                std::uint64_t count = 0;
                // Reading resets the counter; unread, it would keep epoll reporting this
                // descriptor. It must come before take_returns(): an entry pushed after the queue
                // is emptied then writes the counter anew and wakes the loop again.
                const ssize_t got = ::read(wake_fd_, &count, sizeof count);
                (void)got;
                take_returns(now);
            } else {
                on_readable(fd, now);
            }
        }
        // Deadlines are checked after the events, so bytes that have just been read count first.
        // The clock is read again because handling the batch took time.
        expire(SteadyClock::now());
    }

    ::close(listen_fd_);
    listen_fd_ = -1;
    while (!connections_.empty()) close_connection(connections_.begin()->first);
    {
        std::lock_guard lock(jobs_mutex_);
        // Set under the mutex, so a worker between testing its condition and going to sleep cannot
        // miss it.
        workers_stop_ = true;
    }
    jobs_ready_.notify_all();
    // Joining lets requests already in a handler finish, and their connections come back through
    // returns_. After it no worker touches the queues; jobs that were never started are closed
    // unanswered.
    for (auto& worker : workers_) worker.join();
    workers_.clear();
    for (const Job& job : jobs_) ::close(job.fd);
    jobs_.clear();
    std::lock_guard lock(returns_mutex_);
    for (const Returned& r : returns_) ::close(r.fd);
    returns_.clear();
    in_flight_ = 0;
}

void Listener::accept_all(Time now) {
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // These errors concern one call or one vanished connection, so the next in the backlog
            // is tried. Other errors, including an empty backlog, end the loop.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, listen_fd_, nullptr);
                // expire() puts the listening socket back into epoll after this time, and
                // wait_ms() counts it so that the loop wakes for it.
                accept_paused_until_ = now + kAcceptPause;
            }
            return;
        }
        // Connections held by workers are not in the map, so they are added: 200 here and 56 in
        // flight reach the default 256, and the next client gets a 503.
        if (connections_.size() + in_flight_ >= options_.max_connections) {
            best_effort_send(fd, wire_answer(refuse_(RequestHead{}, {503, "服务繁忙，请稍后重试。"})));
            ::close(fd);
            continue;
        }
        // Headers and body go out as separate writes; without this, Nagle and
        // delayed ACKs add tens of milliseconds to small answers.
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.fd = fd;
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
        Connection c;
        c.fd = fd;
        c.deadline = now + options_.idle_timeout;
        connections_.emplace(fd, std::move(c));
    }
}

// Limits each read to what the current phase can use, so the buffer stays bounded and bytes beyond
// the request stay in the kernel.
std::size_t Listener::read_budget(const Connection& c) const {
    switch (c.phase) {
        case Phase::Head: {
            // One byte over the limit is allowed so that an oversized head can be told from one
            // still arriving: with a limit of 100, holding 101 bytes without an end proves it too
            // long.
            const std::size_t cap = options_.head_limits.max_bytes + 1;
            return c.buffer.size() < cap ? cap - c.buffer.size() : 0;
        }
        case Phase::Body: {
            // With a head of 200 bytes, a body of 1000 and 700 bytes held, 500 more may be read.
            const std::size_t whole = c.head_size + static_cast<std::size_t>(c.head.content_length.value_or(0));
            return c.buffer.size() < whole ? whole - c.buffer.size() : 0;
        }
        case Phase::Drain:
        case Phase::Closing: break;
    }
    return static_cast<std::size_t>(std::min<std::uint64_t>(c.to_discard, SIZE_MAX));
}

void Listener::on_readable(int fd, Time now) {
    const auto it = connections_.find(fd);
    if (it == connections_.end()) return;
    Connection& c = it->second;
    char buf[65536];
    for (;;) {
        const std::size_t budget = read_budget(c);
        // A used-up budget gives advance() something to decide, so the connection moves on. Bytes
        // left in the socket make the level-triggered epoll report it again if it is still
        // registered.
        if (budget == 0) break;
        const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, budget), 0);
        if (n > 0) {
            if (!c.started) {
                // The first byte replaces the idle deadline with the request's own. This happens
                // once per request, so a peer sending a byte at a time gains no extra time.
                c.started = true;
                c.deadline = now + options_.head_timeout;
            }
            if (c.phase == Phase::Drain || c.phase == Phase::Closing)
                c.to_discard -= std::min<std::uint64_t>(c.to_discard, static_cast<std::uint64_t>(n));
            else
                c.buffer.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // The peer has finished sending (or the socket failed): what is
        // already here may still be a whole request to answer.
        c.peer_closed = true;
        break;
    }
    advance(fd, now);
}

bool Listener::streamed(const RequestHead& head) const {
    return head.method == "POST" &&
           std::find(options_.streamed_paths.begin(), options_.streamed_paths.end(), head.path) !=
               options_.streamed_paths.end();
}

// Moves a connection as far as the bytes held allow. It may close it or hand it to a worker, which
// destroys the map entry, so callers must not use their Connection reference afterwards.
void Listener::advance(int fd, Time now) {
    const auto it = connections_.find(fd);
    if (it == connections_.end()) return;
    Connection& c = it->second;
    switch (c.phase) {
        case Phase::Closing:
            if (c.to_discard == 0 || c.peer_closed) close_connection(fd);
            return;
        case Phase::Drain:
            // Checked before peer_closed, so a client that sent its whole body and then ended its
            // side still gets the refusal.
            if (c.to_discard == 0) {
                refuse(c, {413, "请求体过大。"}, now);
            } else if (c.peer_closed) {
                close_connection(fd);
            }
            return;
        case Phase::Body:
            return finish_body(c, now);
        case Phase::Head:
            break;
    }
    const std::size_t end = find_head_end(c.buffer);
    if (end == std::string::npos) {
        if (c.buffer.size() > options_.head_limits.max_bytes) {
            refuse(c, {431, "请求头过大。"}, now);
        } else if (c.peer_closed) {
            close_connection(fd);
        }
        return;
    }
    ParsedHead parsed = parse_head(std::string_view(c.buffer).substr(0, end), options_.head_limits);
    // The head is stored before the error is looked at, because refuse() passes whatever was read
    // of it to the answer callback.
    c.head = std::move(parsed.head);
    c.head_size = end;
    if (parsed.error) return refuse(c, *parsed.error, now);

    if (streamed(c.head)) {
        Job job;
        if (c.head.chunked) {
            // Chunked framing is the library's to read; the connection
            // carries nothing after it.
            job.input = std::move(c.buffer);
        } else {
            const std::uint64_t length = c.head.content_length.value_or(0);
            // Splits the bytes after the head between this body and the next request. For a length
            // of 1000 with 300 held, 700 are left for the handler to read and `next` is empty;
            // with 1040 held, none are left and `next` gets 40.
            const auto have = static_cast<std::size_t>(std::min<std::uint64_t>(c.buffer.size() - end, length));
            job.next = c.buffer.substr(end + have);
            c.buffer.resize(end + have);
            job.input = std::move(c.buffer);
            job.from_socket = length - have;
        }
        return dispatch(c, std::move(job));
    }

    // Outside the streamed paths a body is collected by its declared length, which chunked framing
    // does not give.
    if (c.head.chunked) return refuse(c, {411, "请求需要 Content-Length。"}, now);
    const std::uint64_t length = c.head.content_length.value_or(0);
    // With the default limits of 1 MiB and 64 MiB, a 10 MiB body is read and dropped before its
    // 413, while a 100 MiB one is refused at once.
    if (length > options_.max_body) {
        // A client waiting for "100 Continue" has sent nothing yet: tell it now.
        if (length > options_.max_body + options_.drain_allowance || c.head.expects_continue)
            return refuse(c, {413, "请求体过大。"}, now);
        const std::uint64_t have = c.buffer.size() - end;
        c.to_discard = length - std::min(have, length);
        c.buffer.clear();
        c.phase = Phase::Drain;
        // The phase is now Drain, so this second call goes no deeper, and it refuses at once if
        // the whole body was already here.
        return advance(fd, now);
    }
    if (c.head.expects_continue && c.buffer.size() < end + length)
        best_effort_send(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
    // The body is checked straight away: a request without one, or with all of it buffered, might
    // bring no further event.
    c.phase = Phase::Body;
    finish_body(c, now);
}

void Listener::finish_body(Connection& c, Time now) {
    const auto length = static_cast<std::size_t>(c.head.content_length.value_or(0));
    if (c.buffer.size() < c.head_size + length) {
        // The peer ended in the middle of the body, so the request can never become whole and is
        // dropped without an answer.
        if (c.peer_closed) close_connection(c.fd);
        return;
    }
    Job job;
    job.framed = true;
    job.from_socket = 0;
    job.next = c.buffer.substr(c.head_size + length);
    // A view into c.buffer, so it must be used before the buffer is resized or moved. The bytes
    // after it were copied to job.next above.
    const std::string_view body = std::string_view(c.buffer).substr(c.head_size, length);
    if (!c.head.content_encoding.empty() && length > 0) {
        auto inflated = inflate_body(body, c.head.content_encoding, options_.max_body);
        if (!inflated) return refuse(c, inflated.error(), now);
        // The received length counts compressed bytes, so the head is rebuilt with the inflated
        // size to match the body now behind it.
        job.input = rebuild_head(c.head, inflated->size(), true, c.head.expects_continue) + *inflated;
    } else if (c.head.expects_continue) {
        // "100 Continue" went out from here already; the library must not
        // send a second one.
        job.input = rebuild_head(c.head, length, false, true);
        job.input += body;
    } else {
        c.buffer.resize(c.head_size + length);
        job.input = std::move(c.buffer);
    }
    dispatch(c, std::move(job));
}

// Takes the descriptor out of epoll before a worker can see it, so the loop and the handler never
// read the same socket. `c` is destroyed by the erase, hence the copy of its fd.
void Listener::dispatch(Connection& c, Job job) {
    const int fd = c.fd;
    job.fd = fd;
    job.served = c.served;
    job.last = c.peer_closed;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
    connections_.erase(fd);
    // Keeps the connection counted against max_connections until take_returns() gets it back.
    ++in_flight_;
    {
        std::lock_guard lock(jobs_mutex_);
        jobs_.push_back(std::move(job));
    }
    jobs_ready_.notify_one();
}

// Sends the answer and ends only the sending side; the descriptor is closed later by advance() or
// expire(). If the peer has already finished, there is nothing to wait for and it closes here,
// which ends the life of `c`.
void Listener::refuse(Connection& c, const ApiError& error, Time now) {
    best_effort_send(c.fd, wire_answer(refuse_(c.head, error)));
    ::shutdown(c.fd, SHUT_WR);
    c.phase = Phase::Closing;
    c.to_discard = kLingerBytes;
    c.deadline = now + kLinger;
    c.buffer = std::string();
    c.head = RequestHead{};
    if (c.peer_closed) close_connection(c.fd);
}

// A connection that carries no further request: its end is announced, and
// what the peer still sends is read and dropped for a moment, so the answer
// it was given is not lost to a reset.
void Listener::linger(int fd, Time now) {
    ::shutdown(fd, SHUT_WR);
    Connection c;
    c.fd = fd;
    c.phase = Phase::Closing;
    // Marked as started so that on_readable() does not replace the short linger deadline with the
    // head timeout at the next byte.
    c.started = true;
    c.to_discard = kLingerBytes;
    c.deadline = now + kLinger;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = fd;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
    connections_.emplace(fd, std::move(c));
}

// `fd` is taken by value, so a caller may pass the field or key of the very entry that the erase
// destroys.
void Listener::close_connection(int fd) {
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    connections_.erase(fd);
}

void Listener::take_returns(Time now) {
    std::vector<Returned> back;
    {
        std::lock_guard lock(returns_mutex_);
        // Swapping the list out keeps the lock short, and workers can go on returning connections
        // while these are handled.
        back.swap(returns_);
    }
    for (Returned& r : back) {
        --in_flight_;
        if (stopping_) {
            ::close(r.fd);
            continue;
        }
        if (!r.keep) {
            linger(r.fd, now);
            continue;
        }
        Connection c;
        c.fd = r.fd;
        c.served = r.served;
        c.buffer = std::move(r.next);
        // Bytes left over from the last read are the start of the next request, so the head
        // timeout applies at once instead of the idle one.
        c.started = !c.buffer.empty();
        c.deadline = now + (c.started ? options_.head_timeout : options_.idle_timeout);
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.fd = r.fd;
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, r.fd, &ev);
        connections_.emplace(r.fd, std::move(c));
        // Pipelined bytes may already hold the next whole request.
        advance(r.fd, now);
    }
}

void Listener::expire(Time now) {
    if (accept_paused_until_ && now >= *accept_paused_until_) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = listen_fd_;
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &ev);
        accept_paused_until_.reset();
    }
    // Collected first, because closing a connection erases it from the map and would break the
    // iteration.
    std::vector<int> due;
    for (const auto& [fd, c] : connections_)
        if (c.deadline <= now) due.push_back(fd);
    for (int fd : due) {
        Connection& c = connections_.at(fd);
        // A lingering or idle connection has no request to answer and is simply closed. One with a
        // request partly received gets a 408.
        if (c.phase == Phase::Closing || !c.started) {
            close_connection(fd);
        } else {
            refuse(c, {408, "请求超时。"}, now);
        }
    }
}

int Listener::wait_ms(Time now) const {
    std::optional<Time> next = accept_paused_until_;
    for (const auto& [fd, c] : connections_)
        if (!next || c.deadline < *next) next = c.deadline;
    if (!next) return -1;
    // Rounded up: with 0.4 ms left, a wait of 0 would make the loop spin until the deadline, while
    // 1 ms passes it. A deadline already past gives a negative number, clamped to 0.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return static_cast<int>(std::clamp<std::int64_t>(ms, 0, INT_MAX));
}

void Listener::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(jobs_mutex_);
            jobs_ready_.wait(lock, [this] { return workers_stop_ || !jobs_.empty(); });
            // Stopping wins over queued jobs; run() closes the descriptors of those left behind.
            if (workers_stop_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        ConnectionStream stream(job.fd, std::move(job.input), job.from_socket, job.framed, options_.io_timeout);
        // `served` counts the requests before this one, so with a limit of 1000 the job carrying
        // 999 is the last.
        const bool last = job.last || job.served + 1 >= options_.max_requests_per_connection;
        bool closed = false;
        bool served = false;
        try {
            served = serve_(stream, last, closed);
        } catch (...) {
            // An exception costs this connection its reuse but does not end the worker thread.
            served = false;
        }
        // The connection is kept only if all these conditions hold. Unread body bytes, for one,
        // would otherwise be taken for the head of the next request.
        Returned back{job.fd, served && !closed && !last && stream.request_done(), std::move(job.next), job.served + 1};
        {
            std::lock_guard lock(returns_mutex_);
            returns_.push_back(std::move(back));
        }
        // Written after the entry is queued, so the loop finds it when it wakes. Wake-ups that
        // come close together add up in the counter, and one pass then takes all the entries.
        const std::uint64_t one = 1;
        const ssize_t written = ::write(wake_fd_, &one, sizeof one);
        (void)written;
    }
}

}  // namespace devgw
