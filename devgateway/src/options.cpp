/*
 * Turns the command line into Settings. parse_args walks the arguments once, and its helpers throw
 * std::invalid_argument on bad values; these are caught in one place and returned as an error with
 * status 2, which is not an HTTP status here. Defaults for origins and coupons are filled in after
 * the loop, once it is known whether any were given. Only the default data folder looks at the
 * environment.
 */
#include "options.hpp"

#include <cstdlib>
#include <stdexcept>

#include "util.hpp"

namespace devgw {

// A variable that is set but empty counts as unset. With neither XDG_STATE_HOME nor HOME the
// folder is relative, so it depends on where the program is started.
std::filesystem::path default_data_dir() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
        return std::filesystem::path(state) / "vantorel-devgateway";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "state" / "vantorel-devgateway";
    return std::filesystem::path("vantorel-devgateway-data");
}

bool is_loopback_host(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// The defaults in this text are written out by hand. They repeat the initial values in Settings
// and the origins and coupons set at the end of parse_args, so a change there has to be made here
// too.
std::string usage_text() {
    return R"(vantorel-devgateway: a local creation gateway for trying and testing Vantorel.

Options:
  --listen HOST:PORT        address to listen on (default 127.0.0.1:8787);
                            non-loopback addresses need --allow-remote
  --allow-remote            permit a listen address outside loopback
  --data DIR                database and stored files
                            (default $XDG_STATE_HOME/vantorel-devgateway)
  --time-scale F            multiplies every simulated run time (default 1;
                            tests use a small value such as 0.02)
  --admin-token T           enables the admin API under /admin/ (loopback only);
                            without it the admin API answers 404
  --allow-origin O          an origin allowed by CORS; repeatable (default:
                            app://localhost and http://127.0.0.1:1420)
  --releases DIR            folder holding latest.json and release packages,
                            served at /latest.json and /releases/<file>
  --workers N               simulated render workers (default 2)
  --max-active-tasks N      unfinished tasks allowed per user (default 4)
  --initial-credits N       credit balance of a new account (default 100)
  --access-ttl SECONDS      access token lifetime (default 1800)
  --refresh-ttl SECONDS     refresh token lifetime (default 2592000)
  --order-ttl SECONDS       time before a pending order expires (default 1800)
  --max-upload-bytes N      asset size limit (default 4294967296)
  --min-password-length N   shortest accepted password (default 8)
  --coupon CODE=CREDITS     a redeemable coupon; repeatable (default:
                            VT-WELCOME=50 and VT-BONUS-200=200)
  --http-threads N          request handler threads (default 64); request
                            heads are read without them, so slow clients
                            do not hold one
  --max-connections N       open connections at most; more are answered 503
                            (default 256)
  --help                    show this text
)";
}

namespace {

std::int64_t parse_int(const std::string& name, const std::string& text, std::int64_t min) {
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // The whole text must be used up: "10x" stops after 2 of 3 characters and fails. A failed or
    // overflowing conversion leaves used at 0, which equals the length of an empty text, hence the
    // separate empty test.
    if (used != text.size() || text.empty() || value < min)
        throw std::invalid_argument(name + " expects an integer of at least " + std::to_string(min));
    return value;
}

}  // namespace

// When a single-value option is repeated, the last one wins. --help does not end the loop, so a
// bad option after it still gives an error instead of the help text.
Outcome<ParsedArgs> parse_args(const std::vector<std::string>& args) {
    ParsedArgs parsed;
    Settings& s = parsed.settings;
    s.data_dir = default_data_dir();
    std::vector<std::string> origins;
    bool coupons_given = false;
    try {
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            // Steps i past the value so the loop does not read it as an option; the next argument
            // is taken whatever it looks like, even with leading dashes. arg stays bound to the
            // option itself, so messages name it after i has moved.
            auto value = [&]() -> const std::string& {
                if (i + 1 >= args.size()) throw std::invalid_argument(arg + " needs a value");
                return args[++i];
            };
            if (arg == "--help" || arg == "-h") {
                parsed.show_help = true;
            } else if (arg == "--listen") {
                const std::string& v = value();
                // The last colon splits host and port because IPv6 hosts contain colons:
                // [::1]:8787 gives [::1] and 8787, and the brackets are then removed so that
                // is_loopback_host can match ::1. A leading colon, meaning no host, is refused.
                const auto colon = v.rfind(':');
                if (colon == std::string::npos || colon == 0)
                    throw std::invalid_argument("--listen expects HOST:PORT");
                s.host = v.substr(0, colon);
                if (s.host.size() > 2 && s.host.front() == '[' && s.host.back() == ']')
                    s.host = s.host.substr(1, s.host.size() - 2);
                s.port = static_cast<int>(parse_int("--listen port", v.substr(colon + 1), 0));
                if (s.port > 65535) throw std::invalid_argument("--listen port must be below 65536");
            } else if (arg == "--allow-remote") {
                s.allow_remote = true;
            } else if (arg == "--data") {
                s.data_dir = value();
            } else if (arg == "--releases") {
                s.releases_dir = value();
            } else if (arg == "--time-scale") {
                const std::string& v = value();
                std::size_t used = 0;
                double f = -1;
                try {
                    f = std::stod(v, &used);
                } catch (const std::exception&) {
                    used = 0;
                }
                // An empty value leaves used at 0, equal to its length, but f is then still -1 and
                // fails. Writing !(f >= 0) instead of f < 0 also turns away NaN, for which both
                // comparisons are false.
                if (used != v.size() || !(f >= 0) || f > 1000)
                    throw std::invalid_argument("--time-scale expects a number from 0 to 1000");
                s.time_scale = f;
            } else if (arg == "--admin-token") {
                s.admin_token = value();
                // An empty token means the admin API is off, so giving one explicitly is an error
                // rather than a silent switch-off.
                if (s.admin_token.empty()) throw std::invalid_argument("--admin-token must not be empty");
            } else if (arg == "--allow-origin") {
                origins.push_back(value());
            } else if (arg == "--workers") {
                s.workers = static_cast<int>(parse_int(arg, value(), 1));
            } else if (arg == "--max-active-tasks") {
                s.max_active_tasks = static_cast<int>(parse_int(arg, value(), 1));
            } else if (arg == "--initial-credits") {
                s.initial_credits = parse_int(arg, value(), 0);
            } else if (arg == "--access-ttl") {
                s.access_ttl_sec = parse_int(arg, value(), 1);
            } else if (arg == "--refresh-ttl") {
                s.refresh_ttl_sec = parse_int(arg, value(), 1);
            } else if (arg == "--order-ttl") {
                s.order_ttl_sec = parse_int(arg, value(), 1);
            } else if (arg == "--max-upload-bytes") {
                s.max_upload_bytes = static_cast<std::uint64_t>(parse_int(arg, value(), 1));
            } else if (arg == "--min-password-length") {
                s.min_password_length = static_cast<std::size_t>(parse_int(arg, value(), 1));
            } else if (arg == "--http-threads") {
                s.http_threads = static_cast<int>(parse_int(arg, value(), 2));
            } else if (arg == "--max-connections") {
                s.max_connections = static_cast<int>(parse_int(arg, value(), 1));
            } else if (arg == "--coupon") {
                const std::string& v = value();
                const auto eq = v.find('=');
                if (eq == std::string::npos || eq == 0)
                    throw std::invalid_argument("--coupon expects CODE=CREDITS");
                // Codes are trimmed and upper-cased as in the redeem route, or they could not
                // match: vt-new=30 is stored as VT-NEW with 30 credits. The cast to unsigned char
                // is needed because std::toupper is undefined for negative characters.
                std::string code = trim(v.substr(0, eq));
                for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                s.coupons[code] = parse_int("--coupon credits", v.substr(eq + 1), 1);
                coupons_given = true;
            } else {
                throw std::invalid_argument("unknown option " + arg + " (see --help)");
            }
        }
    } catch (const std::invalid_argument& e) {
        return ApiError{2, e.what()};
    }
    // Given origins replace the defaults instead of adding to them; the coupons below work the
    // same way.
    s.allowed_origins = origins.empty()
                            ? std::vector<std::string>{"app://localhost", "http://127.0.0.1:1420"}
                            : origins;
    if (!coupons_given) s.coupons = {{"VT-WELCOME", 50}, {"VT-BONUS-200", 200}};
    // Checked after the loop so that --allow-remote counts whether it stands before or after
    // --listen.
    if (!s.allow_remote && !is_loopback_host(s.host))
        return ApiError{2, "refusing to listen on " + s.host + " outside loopback without --allow-remote"};
    return parsed;
}

}  // namespace devgw
