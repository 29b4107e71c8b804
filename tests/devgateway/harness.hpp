/*
 * Harness starts a gateway on a thread of its own and waits until it answers; tests then talk to
 * it through Api, which turns every httplib result into a Reply. The data folder and the clock's
 * offset outlive a restart, so the next gateway finds what the last one stored, while the gateway,
 * its thread and the Api are made anew. RawConnection works below HTTP on a plain socket, with
 * small functions to pick its raw answers apart. The helpers at the end make highly compressible
 * input and measure how much memory the process needs, the gateway included.
 */
#pragma once
// Runs a real gateway in-process on a free loopback port, with a clock the
// test can move forward, and a small HTTP client for it.

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <thread>

#include "server.hpp"

namespace devgw::test {

using json = nlohmann::json;
// Goes into the gateway's settings and into the admin calls of Api, so the two sides agree.
inline const std::string kAdmin = "admin-secret";

// A status of 0 means that no HTTP answer came at all, such as after a dropped connection.
struct Reply {
    int status = 0;
    json body;
    std::string text;
    httplib::Headers headers;
    // httplib compares header names without regard to case. A missing header and an empty one both
    // give an empty string.
    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

inline Reply to_reply(const httplib::Result& r) {
    Reply out;
    if (!r) return out;
    out.status = r->status;
    out.text = r->body;
    out.headers = r->headers;
    // The last argument turns exceptions off: a body that isn't JSON, such as a package file,
    // gives a discarded value, and text still holds the bytes.
    out.body = json::parse(r->body, nullptr, false);
    return out;
}

class Api {
public:
    explicit Api(int port) : cli_("127.0.0.1", port) { cli_.set_read_timeout(60); }

    Reply get(const std::string& path, const std::string& token = "", httplib::Headers extra = {}) {
        // An empty token sends no header at all, which is how tests make an anonymous request.
        if (!token.empty()) extra.emplace("Authorization", "Bearer " + token);
        return to_reply(cli_.Get(path, extra));
    }
    Reply post(const std::string& path, const json& body, const std::string& token = "") {
        return post_text(path, body.dump(), token);
    }
    // Sends the body exactly as given, so tests can post broken JSON; post comes through here as
    // well.
    Reply post_text(const std::string& path, const std::string& body, const std::string& token = "",
                    const std::string& type = "application/json", httplib::Headers extra = {}) {
        if (!token.empty()) extra.emplace("Authorization", "Bearer " + token);
        return to_reply(cli_.Post(path, extra, body, type));
    }
    Reply del(const std::string& path, const std::string& token = "") {
        httplib::Headers h;
        if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
        return to_reply(cli_.Delete(path, h));
    }
    Reply options(const std::string& path, httplib::Headers h) { return to_reply(cli_.Options(path, h)); }
    Reply admin_post(const std::string& path, const json& body) { return post(path, body, kAdmin); }
    Reply admin_get(const std::string& path) { return get(path, kAdmin); }

    // Creates an account through the admin API and signs in.
    json sign_up(const std::string& name, std::int64_t credits = 100) {
        auto made = admin_post("/admin/users", {{"username", name},
                                                {"email", name + "@example.com"},
                                                {"password", "password-" + name},
                                                {"credit_balance", credits}});
        // EXPECT rather than ASSERT, because ASSERT can be used only in functions that return
        // void.
        EXPECT_EQ(made.status, 200) << made.text;
        auto session = post("/api/v1/auth/login", {{"account", name}, {"password", "password-" + name}});
        EXPECT_EQ(session.status, 200) << session.text;
        return session.body;
    }

    httplib::Client& raw() { return cli_; }

private:
    httplib::Client cli_;
};

class Harness {
public:
    using Tweak = std::function<void(Settings&)>;

    // The offset is shared so that the clock handed to the gateway holds it too, without depending
    // on this object.
    explicit Harness(Tweak tweak = {}) : skew_(std::make_shared<std::atomic<std::int64_t>>(0)) {
        dir_ = std::filesystem::temp_directory_path() /
               ("devgw-test-" + random_id());
        std::filesystem::remove_all(dir_);
        tweak_ = std::move(tweak);
        start();
    }
    // The gateway is stopped before its folder is removed. The error_code overload keeps a failed
    // removal from throwing out of the destructor.
    ~Harness() {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    void start(Tweak extra = {}) {
        Settings s;
        s.host = "127.0.0.1";
        // Port 0 lets the system pick a free port; bind reports which one it was.
        s.port = 0;
        s.data_dir = dir_;
        s.time_scale = 0.01;
        s.admin_token = kAdmin;
        s.allowed_origins = {"app://localhost", "http://127.0.0.1:1420"};
        s.coupons = {{"VT-WELCOME", 50}};
        s.http_threads = 8;
        // The constructor's tweak applies to every start, extra to this one only. extra runs last
        // and so wins where both set the same field.
        if (tweak_) tweak_(s);
        if (extra) extra(s);
        auto skew = skew_;
        // The offset is read at each call, so a running gateway sees advance_clock at once.
        Clock clock = [skew, base = system_clock()] { return base() + skew->load(); };
        // The gateway calls this from its own threads while a test may be reading the log, hence
        // the lock.
        auto made = Gateway::create(s, clock, [this](const std::string& line) {
            std::lock_guard lock(log_mutex_);
            log_.push_back(line);
        });
        ASSERT_TRUE(made.ok()) << made.error().detail;
        gateway_ = std::move(*made);
        auto port = gateway_->bind();
        ASSERT_TRUE(port.ok()) << port.error().detail;
        thread_ = std::thread([this] { gateway_->run(); });
        api_ = std::make_unique<Api>(*port);
        // Tries for about two seconds. Any HTTP answer ends the loop, whatever its status, since a
        // result is false only when the request itself failed.
        for (int i = 0; i < 200 && !api_->raw().Get("/api/v1/packages"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // The order matters: run has to return and the thread be joined before the gateway it uses is
    // destroyed. References from api() end here. A second call does nothing.
    void stop() {
        if (!gateway_) return;
        gateway_->stop();
        if (thread_.joinable()) thread_.join();
        gateway_.reset();
        api_.reset();
    }

    void restart(Tweak extra = {}) {
        stop();
        start(std::move(extra));
    }

    // The clock counts in milliseconds: eleven minutes are 660 seconds and add 660,000. Offsets
    // add up and survive a restart.
    void advance_clock(std::chrono::seconds by) { skew_->fetch_add(by.count() * 1000); }

    Api& api() { return *api_; }
    Gateway& gateway() { return *gateway_; }
    const std::filesystem::path& dir() const { return dir_; }
    int port() const { return gateway_->port(); }
    // Returns a copy made under the lock, so a caller can go through it while the gateway keeps
    // writing.
    std::vector<std::string> log() {
        std::lock_guard lock(log_mutex_);
        return log_;
    }

private:
    std::filesystem::path dir_;
    Tweak tweak_;
    std::shared_ptr<std::atomic<std::int64_t>> skew_;
    std::unique_ptr<Gateway> gateway_;
    std::thread thread_;
    std::unique_ptr<Api> api_;
    std::mutex log_mutex_;
    std::vector<std::string> log_;
};

// Polls until the predicate holds; a bounded wait, not a measurement.
inline bool eventually(const std::function<bool()>& predicate, std::chrono::seconds limit = std::chrono::seconds(30)) {
    // Uses the steady clock, so advance_clock can't shorten the wait.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look, for a condition that came true during the final sleep.
    return predicate();
}

// Gives an empty string when the field is missing, and Api then sends no Authorization header.
inline std::string token_of(const json& session) { return session.value("access_token", ""); }

// A bare TCP connection to the gateway, for requests no HTTP client would
// send: floods, slow peers, conflicting framing, pipelining.
class RawConnection {
public:
    explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    // Tells the gateway nothing more will be sent; answers still arrive.
    void finish_sending() { ::shutdown(fd_, SHUT_WR); }

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            // May take just part of the bytes, hence the loop. MSG_NOSIGNAL turns writing to a
            // closed connection into an error; otherwise SIGPIPE would end the test process.
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Everything received until the peer closes or the time is up.
    std::string read_until_closed(std::chrono::milliseconds limit) {
        std::string out;
        // The limit applies to each read, so a peer that keeps sending can hold this longer than
        // the limit.
        while (read_some(out, limit)) {
        }
        return out;
    }

    // One whole answer (head and Content-Length body); nothing when none
    // arrives in time.
    std::optional<std::string> read_answer(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Looks at what is already buffered before reading more, because one read can bring
            // several pipelined answers; the rest stays in pending_ for the next call.
            const auto head_end = pending_.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                std::smatch m;
                const std::string head = pending_.substr(0, head_end);
                std::size_t length = 0;
                if (std::regex_search(head, m, std::regex("\r\nContent-Length: *([0-9]+)", std::regex::icase)))
                    length = std::stoul(m[1]);
                // The 4 is the blank line's "\r\n\r\n": a head of 40 bytes and a length of 5 make
                // 49. Without Content-Length the answer ends at its head.
                const std::size_t whole = head_end + 4 + length;
                // An interim 100 answer has no body and isn't the one waited for, so it is dropped
                // and the search goes on.
                if (head.rfind("HTTP/1.1 100", 0) == 0) {
                    pending_.erase(0, head_end + 4);
                    continue;
                }
                if (pending_.size() >= whole) {
                    std::string answer = pending_.substr(0, whole);
                    pending_.erase(0, whole);
                    return answer;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(pending_, left)) return std::nullopt;
        }
    }

    // True when the peer closes the connection within the limit.
    bool closed_by_peer(std::chrono::milliseconds limit) {
        std::string ignored;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            // Short waits of 20 ms let the loop check the limit. Data that arrives is thrown away,
            // and a reset counts as a close.
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return true;
        }
        return false;
    }

private:
    // Appends what arrives within the limit; false once the peer has closed
    // or nothing came.
    bool read_some(std::string& out, std::chrono::milliseconds limit) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
        char buf[16384];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return false;
        out.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    int fd_;
    bool connected_ = false;
    std::string pending_;
};

inline int status_of(const std::string& answer) {
    // In "HTTP/1.1 200 OK" the code starts at index 9, and atoi stops at the space. Anything that
    // isn't a status line gives 0.
    return answer.size() > 12 && answer.rfind("HTTP/1.", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

inline std::string body_of(const std::string& answer) {
    const auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// gzip of `copies` repetitions of `text`, compressed piecewise so a large
// expansion never sits in memory here.
inline std::string gzip_repeated(std::string_view text, std::size_t copies) {
    z_stream z{};
    // 15 is the largest window, and adding 16 asks zlib for a gzip wrapper instead of its own.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::string out;
    char buf[65536];
    // One round more than copies: the extra one has no input and finishes the stream. With copies
    // = 2, rounds 0 and 1 feed the text and round 2 ends it.
    for (std::size_t i = 0; i <= copies; ++i) {
        const bool last = i == copies;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z.avail_in = last ? 0 : static_cast<uInt>(text.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            // A full buffer means that more output may be waiting, so the loop runs until deflate
            // leaves room.
            out.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

// The process's peak resident memory above what it holds when constructed,
// in MiB: the peak mark is reset first.
class PeakMemory {
public:
    PeakMemory() {
        // On Linux, writing 5 here resets the peak, VmHWM, to the present resident size.
        std::ofstream("/proc/self/clear_refs") << "5";
        base_ = read("VmRSS:");
    }
    // The kernel reports kB, so dividing by 1024 gives whole MiB, with the fraction cut off.
    long growth_mib() const { return (read("VmHWM:") - base_) / 1024; }

private:
    static long read(const std::string& key) {
        std::ifstream status("/proc/self/status");
        std::string line;
        // atol skips the blanks after the key and stops before the unit. A key that isn't found
        // gives 0.
        while (std::getline(status, line))
            if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
        return 0;
    }
    long base_ = 0;
};

}  // namespace devgw::test
