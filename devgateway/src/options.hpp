#pragma once
// Command-line settings of the gateway.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "outcome.hpp"

namespace devgw {

struct Settings {
    std::string host = "127.0.0.1";
    int port = 8787;
    bool allow_remote = false;
    std::filesystem::path data_dir;
    std::filesystem::path releases_dir;  // empty: no release manifest
    double time_scale = 1.0;
    std::string admin_token;  // empty: admin API answers 404
    std::vector<std::string> allowed_origins;
    int workers = 2;                  // simulated render workers
    int max_active_tasks = 4;         // per user, unfinished tasks
    std::int64_t initial_credits = 100;
    std::int64_t access_ttl_sec = 30 * 60;
    std::int64_t refresh_ttl_sec = 30 * 24 * 3600;
    std::int64_t otp_ttl_sec = 10 * 60;
    int otp_max_attempts = 5;  // wrong guesses that end a code
    int otp_max_sends = 5;     // codes per address and purpose within one code lifetime
    std::int64_t order_ttl_sec = 30 * 60;
    std::uint64_t max_upload_bytes = 4ull << 30;
    std::size_t min_password_length = 8;
    int http_threads = 64;
    int max_connections = 256;
    std::int64_t header_timeout_ms = 10000;  // a request's head must arrive within this
    int password_hash_slots = 2;             // password hashes running at once, 19 MiB each
    std::int64_t password_hash_wait_ms = 5000;
    std::map<std::string, std::int64_t> coupons;  // code -> credits
};

struct ParsedArgs {
    Settings settings;
    bool show_help = false;
};

// Parses argv (without the program name). The environment decides only the
// default data folder.
Outcome<ParsedArgs> parse_args(const std::vector<std::string>& args);
std::string usage_text();
std::filesystem::path default_data_dir();
bool is_loopback_host(const std::string& host);

}  // namespace devgw
