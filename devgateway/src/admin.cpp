/*
 * Puts a set of HTTP routes under /admin that let tests and demos read and change gateway state
 * directly: users, balances, tokens, sent codes, injected faults, tasks and coupons. Each handler
 * is wrapped by guarded(), so its body runs only after the access checks have passed. Inside, a
 * handler parses the JSON body, checks one field after another and returns at the first that
 * failed() reports, before it writes anything. Changes go either to the database through ctx.db or
 * to settings held by ctx, such as the fault list and the deletion mode.
 */
#include "admin.hpp"

#include "auth.hpp"
#include "http.hpp"
#include "ledger.hpp"
#include "payments.hpp"
#include "tasks.hpp"

namespace devgw {

namespace {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Wraps a handler in the access checks, in a fixed order: with no admin token configured the route
// answers 404 as if it did not exist, a remote caller gets 403, and a wrong or missing token gets
// 401. The returned lambda owns inner but holds ctx by reference, so ctx must outlive the server's
// routes.
Handler guarded(Context& ctx, Handler inner) {
    return [&ctx, inner = std::move(inner)](const httplib::Request& req, httplib::Response& res) {
        if (ctx.settings.admin_token.empty()) return send_error(res, not_found("Not Found"));
        // The extra comparison covers an IPv4 loopback client that reaches a dual-stack IPv6
        // socket and shows up under its mapped address.
        if (!is_loopback_host(req.remote_addr) && req.remote_addr != "::ffff:127.0.0.1")
            return send_error(res, {403, "admin API is available on loopback only"});
        const std::string header = req.get_header_value("Authorization");
        const std::string expected = "Bearer " + ctx.settings.admin_token;
        if (!same_secret(header, expected)) return send_error(res, {401, "invalid_admin_token"});
        inner(req, res);
    };
}

ojson user_json(const User& u) {
    return ojson{{"user_id", std::to_string(u.id)},
                 {"username", u.username},
                 {"email", u.email},
                 {"status", u.status},
                 {"credit_balance", u.credit_balance}};
}

// Looks up the user named in the URL by id, username or email. When there is none, the 404 has
// already been sent, so a caller must just return on an empty result. The connection taken here is
// given back on return, before the caller takes its own.
std::optional<User> user_from_path(Context& ctx, const httplib::Request& req, httplib::Response& res) {
    auto c = ctx.db.conn();
    auto user = find_user(c, path_arg(req, 1));
    if (!user) send_error(res, not_found("user_not_found"));
    return user;
}

}  // namespace

void register_admin_routes(httplib::Server& server, Context& ctx) {
    server.Get("/admin/otp", guarded(ctx, [&ctx](const httplib::Request& req, httplib::Response& res) {
        const std::string email = to_lower(trim(req.get_param_value("email")));
        const std::string purpose = req.get_param_value("purpose");
        auto c = ctx.db.conn();
        // The purpose is bound twice: an empty one makes the first test true and switches the
        // filter off, any other must match the row. The newest row wins even if it is consumed or
        // expired, which is why both facts are part of the answer.
        auto s = c.prepare("SELECT email, purpose, code, expires_ms, consumed FROM otps WHERE email = ? "
                           "AND (? = '' OR purpose = ?) ORDER BY id DESC LIMIT 1");
        s.bind(1, email).bind(2, purpose).bind(3, purpose);
        if (!s.step()) return send_error(res, not_found("no code was sent to this address"));
        send_json(res, 200,
                  ojson{{"email", s.text(0)},
                        {"purpose", s.text(1)},
                        {"code", s.text(2)},
                        {"expires_at", iso_time(s.i64(3))},
                        {"consumed", s.i64(4) != 0}});
    }));

    server.Post("/admin/users", guarded(ctx, [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto body = parse_object(req.body);
        if (failed(res, body)) return;
        auto username = require_text(*body, "username");
        if (failed(res, username)) return;
        auto email = require_text(*body, "email");
        if (failed(res, email)) return;
        auto password = require_text(*body, "password");
        if (failed(res, password)) return;
        // Stays empty when the field is absent, and create_user then grants the configured initial
        // credits. An explicit 0 is different: it gives a user with no credits and no ledger
        // entry.
        std::optional<std::int64_t> credits;
        if (body->contains("credit_balance")) {
            auto value = require_integer(*body, "credit_balance");
            if (failed(res, value)) return;
            credits = *value;
        }
        auto user = create_user(ctx, *username, *email, *password, credits);
        if (failed(res, user)) return;
        send_json(res, 200, user_json(*user));
    }));

    server.Get(R"(/admin/users/([^/]+))", guarded(ctx, [&ctx](const httplib::Request& req, httplib::Response& res) {
        if (auto user = user_from_path(ctx, req, res)) send_json(res, 200, user_json(*user));
    }));

    server.Post(R"(/admin/users/([^/]+)/balance)",
                guarded(ctx, [&ctx](const httplib::Request& req, httplib::Response& res) {
                    auto body = parse_object(req.body);
                    if (failed(res, body)) return;
                    auto balance = require_integer(*body, "credit_balance");
                    if (failed(res, balance)) return;
                    auto user = user_from_path(ctx, req, res);
                    if (!user) return;
                    auto c = ctx.db.conn();
                    Tx tx(c);
                    // Read again inside the transaction, because the user found above came through
                    // an earlier connection and its balance may have moved since.
                    auto now = load_user(c, user->id);
                    // The target is turned into a ledger movement so that the balance stays the
                    // sum of the ledger. From 100 to a requested 250 this books +150, from 250 to
                    // 100 it books -150, and an unchanged balance books nothing.
                    const std::int64_t delta = *balance - now->credit_balance;
                    if (delta != 0)
                        add_ledger_entry(c, ctx, LedgerEntry{user->id, delta, "admin_adjust", "后台调整积分", {},
                                                             "admin", {}, {}});
                    tx.commit();
                    send_json(res, 200, user_json(*load_user(c, user->id)));
                }));

    // Stores the status text as given. Only the words known to status_blocks_access shut the user
    // out; tokens are left in place, so a blocked user is refused at the next authenticate call
    // and gets in again with the same unexpired token once the status is set back.
    server.Post(R"(/admin/users/([^/]+)/status)",
                guarded(ctx, [&ctx](const httplib::Request& req, httplib::Response& res) {
                    auto body = parse_object(req.body);
                    if (failed(res, body)) return;
                    auto status = require_text(*body, "status");
                    if (failed(res, status)) return;
                    auto user = user_from_path(ctx, req, res);
                    if (!user) return;
                    auto c = ctx.db.conn();
                    c.prepare("UPDATE users SET status = ?, updated_at = ? WHERE id = ?")
                        .bind(1, *status)
                        .bind(2, ctx.now_iso())
                        .bind(3, user->id)
                        .run();
                    send_json(res, 200, user_json(*load_user(c, user->id)));
                }));

    server.Post(R"(/admin/users/([^/]+)/expire-tokens)",
                guarded(ctx, [&ctx](const httplib::Request& req, httplib::Response& res) {
                    auto body = parse_optional_object(req.body);
                    if (failed(res, body)) return;
                    const bool refresh_too = body->value("refresh", false);
                    auto user = user_from_path(ctx, req, res);
                    if (!user) return;
                    auto c = ctx.db.conn();
                    // Expires tokens by moving their end one millisecond into the past instead of
                    // deleting the rows. The last parameter is 1 or 0: with 1 the OR holds for
                    // refresh tokens too, with 0 only access tokens match. The count returned
                    // includes matching tokens that had already expired.
                    c.prepare("UPDATE tokens SET expires_ms = ? WHERE user_id = ? AND (kind = 'access' OR ?)")
                        .bind(1, ctx.now() - 1)
                        .bind(2, user->id)
                        .bind(3, refresh_too ? 1 : 0)
                        .run();
                    send_json(res, 200, json{{"expired", c.changes()}});
                }));

    server.Get("/admin/faults", guarded(ctx, [&ctx](const httplib::Request&, httplib::Response& res) {
        ojson list = ojson::array();
        // A rule keeps its body as JSON text, so it is parsed back here to appear as a value and
        // not as a quoted string; a rule without a body shows null.
        for (const auto& f : ctx.faults.list())
            list.push_back(ojson{{"id", f.id},
                                 {"method", f.method},
                                 {"path", f.path},
                                 {"status", f.status},
                                 {"detail", f.detail},
                                 {"delay_ms", f.delay_ms},
                                 {"drop", f.drop},
                                 {"body", f.body ? ojson::parse(*f.body) : ojson()},
                                 {"remaining", f.remaining}});
        send_json(res, 200, list);
    }));

    // Builds a fault rule from the request and adds it only when the combination makes sense. A
    // status of 0 means that none was given. For example, a path with delay_ms 500 is a pure
    // delay, a path with status 503 is an error answer, and a path alone is refused because it
    // would do nothing.
    server.Post("/admin/faults", guarded(ctx, [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto body = parse_object(req.body);
        if (failed(res, body)) return;
        auto path = require_text(*body, "path");
        if (failed(res, path)) return;
        FaultRule rule;
        rule.path = *path;
        rule.method = body->value("method", std::string("*"));
        // value() falls back to the default only for an absent key; a key with an unfit type, such
        // as text for status, throws and ends as a 400.
        try {
            rule.status = body->value("status", 0);
            rule.detail = body->value("detail", std::string());
            rule.delay_ms = body->value("delay_ms", std::int64_t{0});
            rule.drop = body->value("drop", false);
            rule.remaining = body->value("count", 1);
        } catch (const json::exception&) {
            return send_error(res,
                              bad_request("status, delay_ms and count are integers; detail is text; drop is true or false"));
        }
        // Must run before the status checks below: a body without a status gets 200 here, and
        // would otherwise be refused as a rule with no effect. A body that is JSON null still
        // counts as given.
        if (auto answer = body->find("body"); answer != body->end()) {
            if (rule.drop) return send_error(res, bad_request("a dropped request gets no answer; give no body with drop"));
            if (!rule.detail.empty()) return send_error(res, bad_request("give a body or a detail, not both"));
            rule.body = answer->dump();
            if (rule.status == 0) rule.status = 200;
        }
        if (rule.status != 0 && (rule.status < 100 || rule.status > 599))
            return send_error(res, bad_request("status must be an HTTP status"));
        if (rule.drop && rule.status != 0)
            return send_error(res, bad_request("a dropped request gets no answer; give no status with drop"));
        if (rule.status == 0 && !rule.drop && rule.delay_ms <= 0)
            return send_error(res, bad_request("give a status or drop, a delay_ms, or a delay with one of them"));
        if (rule.remaining < 1) return send_error(res, bad_request("count must be at least 1"));
        // Only an error rule with neither body nor detail gets the stock text; a pure delay keeps
        // an empty detail.
        if (rule.status != 0 && !rule.body && rule.detail.empty()) rule.detail = default_detail(rule.status);
        send_json(res, 200, json{{"id", ctx.faults.add(rule)}});
    }));

    server.Delete("/admin/faults", guarded(ctx, [&ctx](const httplib::Request&, httplib::Response& res) {
        ctx.faults.clear();
        send_json(res, 200, json{{"ok", true}});
    }));

    server.Post("/admin/task-deletion", guarded(ctx, [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto body = parse_object(req.body);
        if (failed(res, body)) return;
        const std::string mode = body->value("mode", std::string("normal"));
        const std::string missing = body->value("missing", std::string("none"));
        DeletionMode m;
        // In fallback mode the DELETE method is marked as refused, and missing picks which of the
        // two substitute routes answer 404: "delete" sets the first flag, "remove" the second,
        // "both" sets both and "none" leaves both usable. In normal mode missing is not looked at
        // and m keeps its defaults.
        if (mode == "fallback") {
            m.delete_method_405 = true;
            if (missing != "none" && missing != "delete" && missing != "remove" && missing != "both")
                return send_error(res, bad_request("missing is none, delete, remove or both"));
            m.delete_fallback_404 = missing == "delete" || missing == "both";
            m.remove_fallback_404 = missing == "remove" || missing == "both";
        } else if (mode != "normal") {
            return send_error(res, bad_request("mode is normal or fallback"));
        }
        ctx.set_deletion(m);
        send_json(res, 200,
                  json{{"delete_method_405", m.delete_method_405},
                       {"delete_fallback_404", m.delete_fallback_404},
                       {"remove_fallback_404", m.remove_fallback_404}});
    }));

    server.Post(R"(/admin/tasks/([^/]+)/status)",
                guarded(ctx, [&ctx](const httplib::Request& req, httplib::Response& res) {
                    auto body = parse_object(req.body);
                    if (failed(res, body)) return;
                    auto status = require_text(*body, "status");
                    if (failed(res, status)) return;
                    auto done = force_task_status(ctx, path_arg(req, 1), *status);
                    if (failed(res, done)) return;
                    send_json(res, 200, json{{"id", path_arg(req, 1)}, {"status", *status}});
                }));

    server.Post("/admin/tasks/seed", guarded(ctx, [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto body = parse_object(req.body);
        if (failed(res, body)) return;
        auto reference = require_text(*body, "user");
        if (failed(res, reference)) return;
        // Declared outside the block so that the connection is released before seed_tasks, which
        // receives ctx and not this connection.
        std::optional<User> user;
        {
            auto c = ctx.db.conn();
            user = find_user(c, *reference);
        }
        if (!user) return send_error(res, not_found("user_not_found"));
        auto count = require_integer(*body, "count");
        if (failed(res, count)) return;
        auto seeded = seed_tasks(ctx, user->id, body->value("workflow_key", std::string("text_to_image")),
                                 static_cast<int>(*count), body->value("status", std::string("succeeded")),
                                 body->value("prompt", std::string("示例任务")));
        if (failed(res, seeded)) return;
        send_json(res, 200, json{{"seeded", *seeded}});
    }));

    server.Post("/admin/coupons", guarded(ctx, [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto body = parse_object(req.body);
        if (failed(res, body)) return;
        auto code = require_text(*body, "code");
        if (failed(res, code)) return;
        auto credits = require_integer(*body, "credits");
        if (failed(res, credits)) return;
        // Codes are stored trimmed and in upper case, so " spring10 " becomes "SPRING10". The
        // emptiness test comes after trimming and therefore also refuses a code made of blanks.
        std::string normal = trim(*code);
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which bytes above 0x7f can be.
        for (char& ch : normal) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (normal.empty() || *credits < 1) return send_error(res, bad_request("a code and positive credits"));
        upsert_coupon(ctx, normal, *credits);
        send_json(res, 200, json{{"code", normal}, {"credits", *credits}});
    }));
}

}  // namespace devgw
