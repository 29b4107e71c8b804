#pragma once
// Runs a real gateway in-process on a free loopback port, with a clock the
// test can move forward, and a small HTTP client for it.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "server.hpp"

namespace devgw::test {

using json = nlohmann::json;
inline const std::string kAdmin = "admin-secret";

struct Reply {
    int status = 0;
    json body;
    std::string text;
    httplib::Headers headers;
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
    out.body = json::parse(r->body, nullptr, false);
    return out;
}

class Api {
public:
    explicit Api(int port) : cli_("127.0.0.1", port) { cli_.set_read_timeout(60); }

    Reply get(const std::string& path, const std::string& token = "", httplib::Headers extra = {}) {
        if (!token.empty()) extra.emplace("Authorization", "Bearer " + token);
        return to_reply(cli_.Get(path, extra));
    }
    Reply post(const std::string& path, const json& body, const std::string& token = "") {
        return post_text(path, body.dump(), token);
    }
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

    explicit Harness(Tweak tweak = {}) : skew_(std::make_shared<std::atomic<std::int64_t>>(0)) {
        dir_ = std::filesystem::temp_directory_path() /
               ("devgw-test-" + random_id());
        std::filesystem::remove_all(dir_);
        tweak_ = std::move(tweak);
        start();
    }
    ~Harness() {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    void start(Tweak extra = {}) {
        Settings s;
        s.host = "127.0.0.1";
        s.port = 0;
        s.data_dir = dir_;
        s.time_scale = 0.01;
        s.admin_token = kAdmin;
        s.allowed_origins = {"app://localhost", "http://127.0.0.1:1420"};
        s.coupons = {{"VT-WELCOME", 50}};
        s.http_threads = 8;
        if (tweak_) tweak_(s);
        if (extra) extra(s);
        auto skew = skew_;
        Clock clock = [skew, base = system_clock()] { return base() + skew->load(); };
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
        for (int i = 0; i < 200 && !api_->raw().Get("/api/v1/packages"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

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

    void advance_clock(std::chrono::seconds by) { skew_->fetch_add(by.count() * 1000); }

    Api& api() { return *api_; }
    const std::filesystem::path& dir() const { return dir_; }
    int port() const { return gateway_->port(); }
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
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return predicate();
}

inline std::string token_of(const json& session) { return session.value("access_token", ""); }

}  // namespace devgw::test
