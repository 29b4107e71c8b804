/*
 * Manages accounts and the tokens that prove who is calling. Registration and password reset both
 * start with a code from send-otp, which is checked and consumed along with the change it allows;
 * login checks a password instead. Registration, login and refresh end in issue_session, which
 * hands out an access and a refresh token and stores just their hashes. Other routes pass their
 * requests to authenticate, which turns an access token back into a User. Passwords are hashed or
 * verified before the handler takes the connection it writes with, and related writes share one
 * transaction.
 */
#include "auth.hpp"

#include "codes.hpp"
#include "ledger.hpp"

namespace devgw {

namespace {

// The order must match the column indexes in read_user. The password hash is left out, so a User
// never carries it.
const char* kUserColumns = "id, username, email, status, credit_balance";

// The statement must stand on a row, that is, step() must have returned true.
User read_user(const Stmt& s) {
    return User{s.i64(0), s.text(1), s.text(2), s.text(3), s.i64(4)};
}

bool valid_email(const std::string& email) {
    const auto at = email.find('@');
    if (email.size() > 254 || at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos)
        return false;
    const std::string domain = email.substr(at + 1);
    if (domain.empty() || domain.find('.') == std::string::npos || domain.back() == '.' || domain.front() == '.')
        return false;
    for (unsigned char ch : email)
        if (ch <= 0x20 || ch == 0x7f) return false;
    return true;
}

// Returns the trimmed name, which callers must store in place of the raw text. Banning @ keeps
// names apart from email addresses, because login and find_user compare one input with both
// columns.
Outcome<std::string> check_username(const std::string& raw) {
    const std::string name = trim(raw);
    if (name.empty()) return bad_request("用户名不能为空。");
    if (name.size() > 64) return bad_request("用户名过长，最多 64 个字节。");
    if (name.find('@') != std::string::npos) return bad_request("用户名不能包含 @。");
    for (unsigned char ch : name)
        if (ch < 0x20 || ch == 0x7f) return bad_request("用户名包含无效字符。");
    return name;
}

Outcome<std::string> check_email(const std::string& raw) {
    const std::string email = to_lower(trim(raw));
    if (!valid_email(email)) return bad_request("邮箱格式不正确。");
    return email;
}

std::optional<ApiError> check_password(const Context& ctx, const std::string& password) {
    // Length in characters, so a Chinese passphrase is not over-counted.
    std::size_t chars = 0;
    // Skips UTF-8 continuation bytes, those of the form 10xxxxxx: "密码ab" is 8 bytes but counts as
    // 4 characters. The upper limit below is in bytes, so 86 three-byte characters, 258 bytes, are
    // too long.
    for (unsigned char ch : password)
        if ((ch & 0xC0) != 0x80) ++chars;
    if (chars < ctx.settings.min_password_length)
        return bad_request("密码至少需要 " + std::to_string(ctx.settings.min_password_length) + " 个字符。");
    if (password.size() > 256) return bad_request("密码过长，最多 256 个字节。");
    return std::nullopt;
}

// Returns nothing when both name and email are free, otherwise a 409 whose text depends on which
// column of the found row matched. Both callers run it on the connection they then insert with.
std::optional<ApiError> taken(Conn& c, const std::string& name, const std::string& email) {
    auto s = c.prepare("SELECT username = ?1 COLLATE NOCASE FROM users WHERE username = ?1 OR email = ?2");
    s.bind(1, name).bind(2, email);
    if (!s.step()) return std::nullopt;
    return ApiError{409, s.i64(0) ? "用户名已被占用。" : "该邮箱已注册，请直接登录。"};
}

// Expects a name, email and hash that were already checked or made by the caller, who must also
// have opened a transaction: the user row and its first ledger entry belong together. The row
// starts at 0 and the ledger entry brings in the balance.
std::int64_t insert_user(Conn& c, const Context& ctx, const std::string& name, const std::string& email,
                         const std::string& hash, std::int64_t balance) {
    const std::string now = ctx.now_iso();
    c.prepare("INSERT INTO users(username, email, password_hash, status, credit_balance, created_at, updated_at) "
              "VALUES(?,?,?,'active',0,?,?)")
        .bind(1, name)
        .bind(2, email)
        .bind(3, hash)
        .bind(4, now)
        .bind(5, now)
        .run();
    // Read before the ledger entry is added, as another insert on this connection could change the
    // value.
    const std::int64_t id = c.last_insert_id();
    // The starting balance is a ledger entry too, so the balance always
    // equals the sum of the user's ledger.
    if (balance != 0)
        add_ledger_entry(c, ctx, LedgerEntry{id, balance, "admin_adjust", "新用户赠送积分", {}, "system", {}, {}});
    return id;
}

}  // namespace

std::optional<User> load_user(Conn& c, std::int64_t id) {
    auto s = c.prepare(std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return read_user(s);
}

std::optional<User> find_user(Conn& c, const std::string& reference) {
    // The id is compared as text so that one parameter serves all three columns: "42" finds user
    // 42, but "042" does not match that id.
    auto s = c.prepare(std::string("SELECT ") + kUserColumns +
                       " FROM users WHERE CAST(id AS TEXT) = ?1 OR username = ?1 OR email = ?1 LIMIT 1");
    s.bind(1, reference);
    if (!s.step()) return std::nullopt;
    return read_user(s);
}

// Ignores case, so "Banned" blocks as well. A status outside these three words, known or not, does
// not block.
bool status_blocks_access(const std::string& status) {
    const std::string s = to_lower(status);
    return s == "suspended" || s == "disabled" || s == "banned";
}

// Creates a new token pair for the user. The plain tokens exist only in the returned JSON, since
// the table keeps hashes, so they cannot be read back later. Callers wrap this in a transaction
// and commit before they send the answer.
json issue_session(Conn& c, const Context& ctx, std::int64_t user_id) {
    const std::string access = random_token();
    const std::string refresh = random_token();
    const std::int64_t now = ctx.now();
    auto insert = [&](const std::string& token, const char* kind, std::int64_t ttl_sec) {
        // Lifetimes are configured in seconds while expiry is stored in milliseconds: a lifetime
        // of 3600 ends at now + 3600000.
        c.prepare("INSERT INTO tokens(hash, user_id, kind, expires_ms) VALUES(?,?,?,?)")
            .bind(1, secret_hash(token))
            .bind(2, user_id)
            .bind(3, kind)
            .bind(4, now + ttl_sec * 1000)
            .run();
    };
    insert(access, "access", ctx.settings.access_ttl_sec);
    insert(refresh, "refresh", ctx.settings.refresh_ttl_sec);
    // Old expired tokens of this user are of no use to anyone.
    c.prepare("DELETE FROM tokens WHERE user_id = ? AND expires_ms <= ?").bind(1, user_id).bind(2, now).run();
    return json{{"user_id", std::to_string(user_id)},
                {"access_token", access},
                {"refresh_token", refresh},
                {"token_type", "bearer"},
                {"expires_in", ctx.settings.access_ttl_sec}};
}

// Identifies the caller from the Authorization header. A missing, unknown or expired token gives
// 401 and a blocked user 403. The user is loaded afresh on each call, so a changed status or
// balance shows at the next request.
Outcome<User> authenticate(Context& ctx, const httplib::Request& req) {
    const std::string header = req.get_header_value("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    // The scheme is compared without regard to case, and a header no longer than the prefix holds
    // no token at all.
    if (header.size() <= prefix.size() || to_lower(header.substr(0, prefix.size())) != "bearer ")
        return ApiError{401, "invalid_token"};
    const std::string token = trim(header.substr(prefix.size()));
    auto c = ctx.db.reader();
    // The kind filter keeps a refresh token from being used as an access token.
    auto s = c.prepare("SELECT user_id, expires_ms FROM tokens WHERE hash = ? AND kind = 'access'");
    s.bind(1, secret_hash(token));
    // A token is already dead in the millisecond it expires, the same rule issue_session uses when
    // it deletes old ones.
    if (!s.step() || s.i64(1) <= ctx.now()) return ApiError{401, "invalid_token"};
    auto user = load_user(c, s.i64(0));
    if (!user) return ApiError{401, "user_not_found"};
    if (status_blocks_access(user->status)) return ApiError{403, "user_suspended"};
    return *user;
}

// Creates a user without an emailed code, under the same name, email and password rules as
// registration. Hashing comes before the connection is taken because it is slow. Without credits
// the configured initial amount is used.
Outcome<User> create_user(Context& ctx, const std::string& username_raw, const std::string& email_raw,
                          const std::string& password, std::optional<std::int64_t> credits) {
    auto username = check_username(username_raw);
    if (!username) return username.error();
    auto email = check_email(email_raw);
    if (!email) return email.error();
    if (auto bad = check_password(ctx, password)) return *bad;
    const auto hash = ctx.passwords.hash(password);
    if (!hash) return hash.error();
    auto c = ctx.db.conn();
    Tx tx(c);
    if (auto clash = taken(c, *username, *email)) return *clash;
    const std::int64_t id =
        insert_user(c, ctx, *username, *email, *hash, credits.value_or(ctx.settings.initial_credits));
    auto user = load_user(c, id);
    tx.commit();
    return *user;
}

void register_auth_routes(httplib::Server& server, Context& ctx) {
    server.Post("/api/v1/auth/send-otp", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto body = parse_object(req.body);
        if (failed(res, body)) return;
        auto email_text = require_text(*body, "email");
        if (failed(res, email_text)) return;
        auto purpose = require_text(*body, "purpose");
        if (failed(res, purpose)) return;
        auto email = check_email(*email_text);
        if (failed(res, email)) return;
        if (*purpose != "register" && *purpose != "forgot_password")
            return send_error(res, bad_request("purpose 只能是 register 或 forgot_password。"));
        std::string code;
        {
            auto c = ctx.db.conn();
            bool exists = false;
            {
                auto s = c.prepare("SELECT COUNT(*) FROM users WHERE email = ?");
                s.bind(1, *email);
                // A COUNT query yields exactly one row, so the result of step() needs no test.
                s.step();
                exists = s.i64(0) > 0;
            }
            // The two purposes need opposite states: registering wants an unused address, a reset
            // wants a known one.
            if (*purpose == "register" && exists) return send_error(res, {409, "该邮箱已注册，请直接登录。"});
            if (*purpose == "forgot_password" && !exists) return send_error(res, {404, "user_not_found"});
            auto issued = issue_code(c, ctx, *email, *purpose);
            if (failed(res, issued)) return;
            code = std::move(*issued);
        }
        // Deliberately logged: a person trying the product locally has no
        // mail server and reads the code here.
        ctx.log("OTP for " + *email + ": " + code);
        send_json(res, 200, json{{"ok", true}, {"expires_in", ctx.settings.otp_ttl_sec}});
    });

    server.Post("/api/v1/auth/register", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto body = parse_object(req.body);
        if (failed(res, body)) return;
        auto username = require_text(*body, "username");
        if (failed(res, username)) return;
        auto email_text = require_text(*body, "email");
        if (failed(res, email_text)) return;
        auto password = require_text(*body, "password");
        if (failed(res, password)) return;
        auto otp = require_text(*body, "otp_code");
        if (failed(res, otp)) return;
        auto name = check_username(*username);
        if (failed(res, name)) return;
        auto email = check_email(*email_text);
        if (failed(res, email)) return;
        if (auto bad = check_password(ctx, *password)) return send_error(res, *bad);
        // Done before the connection is taken, so other requests do not wait on the hashing.
        const auto hash = ctx.passwords.hash(*password);
        if (failed(res, hash)) return;

        auto c = ctx.db.conn();
        if (auto clash = taken(c, *name, *email)) return send_error(res, *clash);
        const auto code = check_code(c, ctx, *email, "register", trim(*otp));
        if (failed(res, code)) return;
        // Spending the code, creating the user and opening the session become permanent together
        // at the commit, and the tokens are sent only after it.
        Tx tx(c);
        consume_code(c, *code);
        const std::int64_t id = insert_user(c, ctx, *name, *email, *hash, ctx.settings.initial_credits);
        json session = issue_session(c, ctx, id);
        session["username"] = *name;
        session["email"] = *email;
        tx.commit();
        send_json(res, 200, session);
    });

    server.Post("/api/v1/auth/login", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto body = parse_object(req.body);
        if (failed(res, body)) return;
        auto account = require_text(*body, "account");
        if (failed(res, account)) return;
        auto password = require_text(*body, "password");
        if (failed(res, password)) return;
        const std::string reference = trim(*account);
        if (reference.empty()) return send_error(res, bad_request("请输入用户名或邮箱。"));
        // Copied out of the block so that the connection is released before the password is
        // verified.
        std::int64_t user_id = 0;
        std::string hash, status;
        {
            auto c = ctx.db.conn();
            auto s = c.prepare("SELECT id, password_hash, status FROM users WHERE username = ?1 OR email = ?1");
            s.bind(1, reference);
            if (!s.step()) return send_error(res, {404, "user_not_found"});
            user_id = s.i64(0);
            hash = s.text(1);
            status = s.text(2);
        }
        // Verified outside the database lock: it is the slowest step here.
        const auto matches = ctx.passwords.verify(hash, *password);
        // This is a verification that could not be carried out; a password that simply does not
        // match is the 401 on the next line.
        if (failed(res, matches)) return;
        if (!*matches) return send_error(res, {401, "账号或密码错误。"});
        // Tested after the password, so a wrong password for a suspended account gets 401 and not
        // 403.
        if (status_blocks_access(status)) return send_error(res, {403, "user_suspended"});
        auto c = ctx.db.conn();
        Tx tx(c);
        json session = issue_session(c, ctx, user_id);
        tx.commit();
        send_json(res, 200, session);
    });

    server.Post("/api/v1/auth/forgot-password", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto body = parse_object(req.body);
        if (failed(res, body)) return;
        auto email_text = require_text(*body, "email");
        if (failed(res, email_text)) return;
        auto otp = require_text(*body, "otp_code");
        if (failed(res, otp)) return;
        auto password = require_text(*body, "new_password");
        if (failed(res, password)) return;
        auto email = check_email(*email_text);
        if (failed(res, email)) return;
        if (auto bad = check_password(ctx, *password)) return send_error(res, *bad);
        const auto hash = ctx.passwords.hash(*password);
        if (failed(res, hash)) return;
        auto c = ctx.db.conn();
        std::int64_t id = 0;
        {
            auto s = c.prepare("SELECT id FROM users WHERE email = ?");
            s.bind(1, *email);
            if (!s.step()) return send_error(res, {404, "user_not_found"});
            id = s.i64(0);
        }
        // The purpose must be the one given to send-otp, as a code is issued for an address and a
        // purpose together.
        const auto code = check_code(c, ctx, *email, "forgot_password", trim(*otp));
        if (failed(res, code)) return;
        Tx tx(c);
        // The spent code, the new hash and the removal of old tokens are committed as one. No
        // session is issued here, so the user logs in next with the new password.
        consume_code(c, *code);
        c.prepare("UPDATE users SET password_hash = ?, updated_at = ? WHERE id = ?")
            .bind(1, *hash)
            .bind(2, ctx.now_iso())
            .bind(3, id)
            .run();
        // A new password ends every session made with the old one.
        c.prepare("DELETE FROM tokens WHERE user_id = ?").bind(1, id).run();
        tx.commit();
        send_json(res, 200, json{{"ok", true}});
    });

    server.Post("/api/v1/auth/refresh", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto body = parse_object(req.body);
        if (failed(res, body)) return;
        auto token = require_text(*body, "refresh_token");
        if (failed(res, token)) return;
        auto c = ctx.db.conn();
        // Lookup, removal and replacement share one transaction, so the old refresh token
        // disappears only if the new pair is stored. The error returns below leave before anything
        // was written. An access token issued earlier is not touched and lasts until its own
        // expiry.
        Tx tx(c);
        auto s = c.prepare("SELECT user_id, expires_ms FROM tokens WHERE hash = ? AND kind = 'refresh'");
        const std::string hash = secret_hash(*token);
        s.bind(1, hash);
        if (!s.step() || s.i64(1) <= ctx.now()) return send_error(res, {401, "invalid_token"});
        const std::int64_t user_id = s.i64(0);
        auto user = load_user(c, user_id);
        if (!user) return send_error(res, {401, "user_not_found"});
        if (status_blocks_access(user->status)) return send_error(res, {403, "user_suspended"});
        // Rotation: the presented refresh token is spent.
        c.prepare("DELETE FROM tokens WHERE hash = ?").bind(1, hash).run();
        json session = issue_session(c, ctx, user_id);
        tx.commit();
        send_json(res, 200, session);
    });

    server.Get("/api/v1/me", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto user = authenticate(ctx, req);
        if (failed(res, user)) return;
        auto c = ctx.db.reader();
        // Counts by exclusion: a task in a state other than the three final ones is active,
        // including states added later.
        auto s = c.prepare(
            "SELECT COUNT(*) FROM tasks WHERE user_id = ? AND status NOT IN ('succeeded','failed','cancelled')");
        s.bind(1, user->id);
        s.step();
        send_json(res, 200,
                  ojson{{"user_id", std::to_string(user->id)},
                        {"username", user->username},
                        {"email", user->email},
                        {"status", user->status},
                        {"credit_balance", user->credit_balance},
                        {"active_tasks", s.i64(0)}});
    });
}

}  // namespace devgw
