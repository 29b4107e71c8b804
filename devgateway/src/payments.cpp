/*
 * Serves packages, orders, coupon redemption and a small local payment page over HTTP, with the
 * state kept in the database. A new order starts as pending with a random secret; the pay_url
 * built from it opens a page whose two forms post to confirm or cancel. Confirming marks the order
 * paid and books its credits in one transaction. No timer ends old orders: handlers that look up
 * existing ones run expire_orders first, directly or through find_pay_target.
 */
#include "payments.hpp"

#include <cmath>
#include <cstdio>

#include "auth.hpp"
#include "http.hpp"
#include "ledger.hpp"

namespace devgw {

namespace {

// Read by position in order_json and find_pay_target (pay_secret is 10, user_id is 12), so new
// columns belong at the end.
constexpr const char* kOrderColumns =
    "id, status, amount, credits, out_trade_no, platform_trade_no, package_snapshot, created_at, updated_at, "
    "paid_at, pay_secret, payment_channel, user_id, expires_ms";

// Expects the column order of both package queries below. The same object is stored with an order
// as its snapshot, so later changes to a package leave the order's name and price alone.
ojson package_json(const Stmt& s) {
    return ojson{{"id", s.i64(0)},           {"name", s.text(1)},        {"credits", s.i64(2)},
                 {"bonus_credits", s.i64(3)}, {"price", s.f64(4)},        {"description", s.text(5)},
                 {"is_enabled", s.i64(6) != 0}, {"sort_order", s.i64(7)}};
}

// The /pay routes ask for no login; the secret in t is what ties the browser to the order.
std::string pay_url(const Context& ctx, const std::string& id, const std::string& secret) {
    return ctx.base_url() + "/pay/" + id + "?t=" + secret;
}

ojson order_json(const Context& ctx, const Stmt& s) {
    const std::string status = s.text(1);
    ojson order{{"id", s.text(0)}, {"status", status}};
    // Only a pending order can still be paid, so the link and its secret are left out for the
    // others.
    if (status == "pending") order["pay_url"] = pay_url(ctx, s.text(0), s.text(10));
    order["amount"] = s.f64(2);
    order["credits"] = s.i64(3);
    order["out_trade_no"] = s.text(4);
    if (!s.is_null(5)) order["platform_trade_no"] = s.text(5);
    order["package_snapshot"] = ojson::parse(s.text(6), nullptr, false);
    order["payment_channel"] = s.text(11);
    order["created_at"] = s.text(7);
    order["updated_at"] = s.text(8);
    if (!s.is_null(9)) order["paid_at"] = s.text(9);
    return order;
}

// Pending orders past their time become expired; done lazily on every read.
void expire_orders(Conn& c, const Context& ctx) {
    // Only pending rows are touched, so paid and cancelled orders keep their state. The limit is
    // inclusive: an order with expires_ms 2,800,000 expires when the clock shows exactly that.
    c.prepare("UPDATE orders SET status = 'expired', updated_at = ? WHERE status = 'pending' AND expires_ms <= ?")
        .bind(1, ctx.now_iso())
        .bind(2, ctx.now())
        .run();
}

// The time stamp loses its separators and keeps 14 digits, 01:05:03 becoming 010503; the 6 random
// digits after it help tell apart orders made in the same second.
std::string trade_number(const Context& ctx, const char* prefix) {
    std::string stamp = iso_time(ctx.now());  // 2025-03-07T01:05:03Z
    std::string digits;
    for (char ch : stamp)
        if (ch >= '0' && ch <= '9') digits.push_back(ch);
    return prefix + digits + random_digits(6);
}

// Covers both quote signs, so the result also fits inside attribute values. Working character by
// character avoids escaping an ampersand the function has itself produced; UTF-8 text passes
// unchanged.
std::string html_escape(const std::string& text) {
    std::string out;
    for (char ch : text) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(ch);
        }
    }
    return out;
}

// Whole amounts lose their decimals, 30.0 giving 30 and 29.9 giving 29.90; the tolerance absorbs
// rounding noise in the double.
std::string money(double amount) {
    char buf[32];
    if (std::fabs(amount - std::round(amount)) < 1e-9)
        std::snprintf(buf, sizeof buf, "%.0f", amount);
    else
        std::snprintf(buf, sizeof buf, "%.2f", amount);
    return buf;
}

// The title is escaped here but the body goes in as markup, so callers must escape the values they
// put into it.
std::string page(const std::string& title, const std::string& body) {
    return "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>" +
           html_escape(title) +
           "</title><style>body{font-family:'Noto Sans CJK SC',sans-serif;background:#f4f5f7;margin:0;"
           "display:flex;min-height:100vh;align-items:center;justify-content:center}"
           ".card{background:#fff;border-radius:16px;padding:32px 40px;box-shadow:0 8px 30px rgba(0,0,0,.08);"
           "min-width:360px}h1{font-size:22px;margin:0 0 16px}dl{display:grid;grid-template-columns:auto 1fr;"
           "gap:8px 16px;margin:0 0 24px}dt{color:#666}dd{margin:0}.amount{font-size:28px;color:#d4380d}"
           "form{display:inline}button{font-size:16px;padding:10px 24px;border-radius:8px;border:0;"
           "cursor:pointer;margin-right:12px}.pay{background:#1677ff;color:#fff}.cancel{background:#eee}"
           "</style></head><body><main class=\"card\">" +
           body + "</main></body></html>";
}

// A copy of the order fields the payment pages need, so it stays valid once the statement in
// find_pay_target is gone.
struct PayTarget {
    std::string id;
    std::string status;
    double amount = 0;
    std::int64_t credits = 0;
    std::string out_trade_no;
    std::string package_name;
    std::int64_t user_id = 0;
};

// Finds the order named in a payment page path if the secret matches.
std::optional<PayTarget> find_pay_target(Context& ctx, Conn& c, const std::string& id, const std::string& secret) {
    expire_orders(c, ctx);
    auto s = c.prepare(std::string("SELECT ") + kOrderColumns + " FROM orders WHERE id = ?");
    s.bind(1, id);
    // A missing order, an absent t parameter and a wrong secret give the same empty result, so the
    // routes answer each with the same 404.
    if (!s.step() || secret.empty() || !same_secret(secret, s.text(10))) return std::nullopt;
    // Parsing does not throw here; a snapshot that is no object just yields an empty package name.
    const json snapshot = json::parse(s.text(6), nullptr, false);
    return PayTarget{s.text(0), s.text(1), s.f64(2), s.i64(3), s.text(4),
                     snapshot.is_object() ? snapshot.value("name", "") : "", s.i64(12)};
}

void send_page(httplib::Response& res, int status, const std::string& html) {
    res.status = status;
    res.set_content(html, "text/html; charset=utf-8");
}

// Has no text for pending, since both callers handle that status first; the last line catches
// unknown ones.
const char* status_text(const std::string& status) {
    if (status == "paid") return "该订单已支付成功，积分已到账。";
    if (status == "cancelled") return "该订单已取消。";
    if (status == "expired") return "该订单已过期，请回到客户端重新下单。";
    if (status == "failed") return "该订单支付失败。";
    return "该订单无法支付。";
}

}  // namespace

void upsert_coupon(Context& ctx, const std::string& code, std::int64_t credits) {
    auto c = ctx.db.conn();
    // A known code gets the new credit value. Who has redeemed it is kept in coupon_redemptions,
    // so those users still cannot redeem it again.
    c.prepare("INSERT INTO coupons(code, credits) VALUES(?, ?) ON CONFLICT(code) DO UPDATE SET credits = excluded.credits")
        .bind(1, code)
        .bind(2, credits)
        .run();
}

// Adds and updates but deletes nothing: a code dropped from the settings stays in the table if the
// database already has it.
void seed_coupons(Context& ctx) {
    for (const auto& [code, credits] : ctx.settings.coupons) upsert_coupon(ctx, code, credits);
}

// The handlers keep a reference to ctx, so it must outlive the server.
void register_payment_routes(httplib::Server& server, Context& ctx) {
    server.Get("/api/v1/packages", [&ctx](const httplib::Request&, httplib::Response& res) {
        ojson list = ojson::array();
        {
            // Disabled packages are listed too, marked by is_enabled; ordering one is refused. The
            // inner block ends the life of the statement and connection before the response is
            // sent.
            auto c = ctx.db.reader();
            auto s = c.prepare("SELECT id, name, credits, bonus_credits, price, description, is_enabled, sort_order "
                               "FROM packages ORDER BY sort_order, id");
            while (s.step()) list.push_back(package_json(s));
        }
        send_json(res, 200, list);
    });

    server.Post("/api/v1/payments/orders", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto user = authenticate(ctx, req);
        if (!user) return send_error(res, user.error());
        auto body = parse_object(req.body);
        if (!body) return send_error(res, body.error());
        auto package_id = require_integer(*body, "package_id");
        if (!package_id) return send_error(res, package_id.error());
        auto channel = optional_text(*body, "payment_channel");
        if (!channel) return send_error(res, channel.error());
        const std::string pay_channel = channel->value_or("alipay");
        if (pay_channel != "alipay" && pay_channel != "wechat")
            return send_error(res, bad_request("不支持的支付方式：" + pay_channel + "。"));
        auto c = ctx.db.conn();
        // Price and credits come from the package row, not from the request, which only names
        // package and channel.
        auto p = c.prepare("SELECT id, name, credits, bonus_credits, price, description, is_enabled, sort_order "
                           "FROM packages WHERE id = ?");
        p.bind(1, *package_id);
        if (!p.step()) return send_error(res, not_found("套餐不存在。"));
        if (p.i64(6) == 0) return send_error(res, bad_request("该套餐已下架。"));
        const ojson snapshot = package_json(p);
        const std::string id = random_id();
        const std::string now = ctx.now_iso();
        // The stored credits include the bonus (100 + 20 gives 120), so confirming needs only the
        // order. The expiry is in milliseconds: a lifetime of 1800 seconds adds 1,800,000.
        c.prepare("INSERT INTO orders(id, user_id, package_id, status, amount, credits, out_trade_no, "
                  "package_snapshot, payment_channel, pay_secret, expires_ms, created_at, updated_at) "
                  "VALUES(?,?,?,'pending',?,?,?,?,?,?,?,?,?)")
            .bind(1, id)
            .bind(2, user->id)
            .bind(3, *package_id)
            .bind(4, p.f64(4))
            .bind(5, p.i64(2) + p.i64(3))
            .bind(6, trade_number(ctx, "VT"))
            .bind(7, snapshot.dump())
            .bind(8, pay_channel)
            .bind(9, random_token())
            .bind(10, ctx.now() + ctx.settings.order_ttl_sec * 1000)
            .bind(11, now)
            .bind(12, now)
            .run();
        auto s = c.prepare(std::string("SELECT ") + kOrderColumns + " FROM orders WHERE id = ?");
        s.bind(1, id);
        s.step();
        send_json(res, 200, order_json(ctx, s));
    });

    server.Get("/api/v1/payments/orders", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto user = authenticate(ctx, req);
        if (!user) return send_error(res, user.error());
        ojson list = ojson::array();
        {
            auto c = ctx.db.conn();
            expire_orders(c, ctx);
            auto s = c.prepare(std::string("SELECT ") + kOrderColumns + " FROM orders WHERE user_id = ? ORDER BY seq DESC");
            s.bind(1, user->id);
            while (s.step()) list.push_back(order_json(ctx, s));
        }
        send_json(res, 200, list);
    });

    server.Get(R"(/api/v1/payments/orders/([^/]+))", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto user = authenticate(ctx, req);
        if (!user) return send_error(res, user.error());
        auto c = ctx.db.conn();
        expire_orders(c, ctx);
        // With user_id in the condition, another user's order looks the same as a missing one.
        auto s = c.prepare(std::string("SELECT ") + kOrderColumns + " FROM orders WHERE id = ? AND user_id = ?");
        s.bind(1, path_arg(req, 1)).bind(2, user->id);
        if (!s.step()) return send_error(res, not_found("订单不存在。"));
        send_json(res, 200, order_json(ctx, s));
    });

    server.Post("/api/v1/coupons/redeem", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto user = authenticate(ctx, req);
        if (!user) return send_error(res, user.error());
        auto body = parse_object(req.body);
        if (!body) return send_error(res, body.error());
        auto raw = require_text(*body, "code");
        if (!raw) return send_error(res, raw.error());
        // Same normalisation as --coupon in parse_args, so lower case or surrounding spaces do no
        // harm; a code of spaces alone ends up empty and gets its own message.
        std::string code = trim(*raw);
        for (char& ch : code) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (code.empty()) return send_error(res, bad_request("请输入优惠码后再兑换。"));
        auto c = ctx.db.conn();
        // The lookup, the redemption row and the ledger entry share one transaction, so credits
        // are not booked without the row that blocks a second use. The early returns leave before
        // anything is written.
        Tx tx(c);
        auto s = c.prepare("SELECT credits FROM coupons WHERE code = ?");
        s.bind(1, code);
        if (!s.step()) return send_error(res, bad_request("优惠码无效，请检查后重试。"));
        const std::int64_t credits = s.i64(0);
        auto used = c.prepare("SELECT 1 FROM coupon_redemptions WHERE code = ? AND user_id = ?");
        used.bind(1, code).bind(2, user->id);
        if (used.step()) return send_error(res, bad_request("该优惠码已兑换过，不能重复使用。"));
        c.prepare("INSERT INTO coupon_redemptions(code, user_id, created_at) VALUES(?,?,?)")
            .bind(1, code)
            .bind(2, user->id)
            .bind(3, ctx.now_iso())
            .run();
        add_ledger_entry(c, ctx, LedgerEntry{user->id, credits, "coupon_redeem", "优惠码兑换：" + code, {}, "coupon",
                                             code, {}});
        tx.commit();
        // Read from the users row after the commit, so the client sees the stored balance and not
        // a sum worked out here.
        auto balance = c.prepare("SELECT credit_balance FROM users WHERE id = ?");
        balance.bind(1, user->id);
        balance.step();
        send_json(res, 200, json{{"ok", true}, {"code", code}, {"credits", credits}, {"credit_balance", balance.i64(0)}});
    });

    // The payment page: what a payment provider would show, in miniature.
    server.Get(R"(/pay/([^/]+))", [&ctx](const httplib::Request& req, httplib::Response& res) {
        const std::string id = path_arg(req, 1);
        const std::string secret = req.get_param_value("t");
        auto c = ctx.db.conn();
        auto target = find_pay_target(ctx, c, id, secret);
        if (!target) return send_page(res, 404, page("订单不存在", "<h1>订单不存在</h1><p>支付链接无效或已失效。</p>"));
        std::string body = "<h1>Vantorel 积分充值</h1><dl><dt>套餐</dt><dd>" + html_escape(target->package_name) +
                           "</dd><dt>积分</dt><dd>" + std::to_string(target->credits) +
                           " 积分</dd><dt>订单号</dt><dd>" + html_escape(target->out_trade_no) +
                           "</dd><dt>金额</dt><dd class=\"amount\">￥" + money(target->amount) + "</dd></dl>";
        // Buttons appear only while payment is possible. The forms carry the secret on in their
        // action, because the POST route checks it again.
        if (target->status == "pending") {
            const std::string query = "?t=" + html_escape(secret);
            body += "<form method=\"post\" action=\"/pay/" + html_escape(id) + "/confirm" + query +
                    "\"><button class=\"pay\" type=\"submit\">确认支付</button></form>"
                    "<form method=\"post\" action=\"/pay/" +
                    html_escape(id) + "/cancel" + query +
                    "\"><button class=\"cancel\" type=\"submit\">取消支付</button></form>";
        } else {
            body += std::string("<p>") + status_text(target->status) + "</p>";
        }
        send_page(res, 200, page("支付订单", body));
    });

    // One pattern serves both actions; since it admits only confirm and cancel, whatever is not
    // confirm is a cancel.
    server.Post(R"(/pay/([^/]+)/(confirm|cancel))", [&ctx](const httplib::Request& req, httplib::Response& res) {
        const std::string id = path_arg(req, 1);
        const bool confirm = path_arg(req, 2) == "confirm";
        const std::string secret = req.get_param_value("t");
        auto c = ctx.db.conn();
        Tx tx(c);
        auto target = find_pay_target(ctx, c, id, secret);
        if (!target) return send_page(res, 404, page("订单不存在", "<h1>订单不存在</h1><p>支付链接无效或已失效。</p>"));
        // Also stops a repeated click: the second confirm finds the order paid and gets 409, so
        // the credits are booked once.
        if (target->status != "pending") {
            tx.commit();  // keeps the expiry update
            return send_page(res, 409, page("支付订单", std::string("<h1>无法完成操作</h1><p>") +
                                                          status_text(target->status) + "</p>"));
        }
        const std::string now = ctx.now_iso();
        if (confirm) {
            c.prepare("UPDATE orders SET status = 'paid', paid_at = ?, updated_at = ?, platform_trade_no = ? "
                      "WHERE id = ?")
                .bind(1, now)
                .bind(2, now)
                .bind(3, trade_number(ctx, "PT"))
                .bind(4, id)
                .run();
            // Credits go to the user who placed the order, taken from its row, as nobody is signed
            // in on this page.
            add_ledger_entry(c, ctx, LedgerEntry{target->user_id, target->credits, "recharge",
                                                 "套餐充值：" + target->package_name, {}, "payment", id, id});
        } else {
            c.prepare("UPDATE orders SET status = 'cancelled', updated_at = ? WHERE id = ?").bind(1, now).bind(2, id).run();
        }
        // Committed before the page is sent, so the success text appears only after payment and
        // credits are stored.
        tx.commit();
        send_page(res, 200,
                  page("支付订单", confirm ? "<h1>支付成功</h1><p>积分已到账，可以关闭此窗口并返回客户端。</p>"
                                           : "<h1>已取消支付</h1><p>订单已取消，可以关闭此窗口。</p>"));
    });
}

}  // namespace devgw
