// Packages, orders through the payment page, expiry, coupons.

#include "harness.hpp"

namespace devgw::test {
namespace {

// The pay page's path and query from an order's pay_url.
std::string local_part(const std::string& url) {
    const auto at = url.find("/pay/");
    return at == std::string::npos ? url : url.substr(at);
}

// Puts the action before the query, so "/pay/7?t=abc" with "confirm" becomes
// "/pay/7/confirm?t=abc" and the secret is kept. The path must contain a "?", as substr throws
// otherwise.
std::string with_action(const std::string& pay_path, const std::string& action) {
    const auto q = pay_path.find('?');
    return pay_path.substr(0, q) + "/" + action + pay_path.substr(q);
}

class PaymentsTest : public ::testing::Test {
protected:
    // Members are initialised in this order, and each needs the one before: api comes from the
    // running gateway and the token from a sign-up through api. Every test gets a fresh gateway
    // and user.
    Harness gw{[](Settings& s) { s.order_ttl_sec = 60; }};
    Api& api = gw.api();
    std::string token = token_of(api.sign_up("payer"));

    json order(int package_id) {
        auto r = api.post("/api/v1/payments/orders", {{"package_id", package_id}, {"payment_channel", "alipay"}}, token);
        EXPECT_EQ(r.status, 200) << r.text;
        return r.body;
    }
};

TEST_F(PaymentsTest, PackagesArePublic) {
    auto r = api.get("/api/v1/packages");
    ASSERT_EQ(r.status, 200);
    // The list must hold at least one disabled and one bonus package. Disabled ones are shown here
    // and refused only when ordered.
    bool disabled = false, bonus = false;
    for (const auto& p : r.body) {
        for (const char* field : {"id", "name", "credits", "price", "is_enabled", "sort_order"})
            EXPECT_TRUE(p.contains(field)) << field;
        disabled = disabled || !p["is_enabled"].get<bool>();
        bonus = bonus || p["bonus_credits"].get<int>() > 0;
    }
    EXPECT_TRUE(disabled);
    EXPECT_TRUE(bonus);
}

TEST_F(PaymentsTest, ConfirmingPaysAndCreditsOnce) {
    const json created = order(2);  // 500 credits + 50 bonus
    EXPECT_EQ(created["status"], "pending");
    EXPECT_EQ(created["credits"], 550);
    EXPECT_EQ(created["package_snapshot"]["name"], "创作进阶包");
    ASSERT_TRUE(created["pay_url"].is_string());
    const std::string page_path = local_part(created["pay_url"]);
    // rfind with position 0 can match only at the start, so this checks the prefix, including the
    // port the gateway is really using.
    EXPECT_EQ(created["pay_url"].get<std::string>().rfind("http://127.0.0.1:" + std::to_string(gw.port()), 0), 0u);

    // No session token is sent: the secret in the page's query is what grants access.
    auto page = api.get(page_path);
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.header("Content-Type").find("text/html"), std::string::npos);
    for (const char* text : {"确认支付", "取消支付", "创作进阶包", "￥49"})
        EXPECT_NE(page.text.find(text), std::string::npos) << text;

    ASSERT_EQ(api.post_text(with_action(page_path, "confirm"), "", "", "application/x-www-form-urlencoded").status, 200);
    // A repeated confirmation is a conflict. The balance at the end shows that it added nothing
    // either.
    EXPECT_EQ(api.post_text(with_action(page_path, "confirm"), "", "", "application/x-www-form-urlencoded").status, 409);

    const json paid = api.get("/api/v1/payments/orders/" + created["id"].get<std::string>(), token).body;
    EXPECT_EQ(paid["status"], "paid");
    EXPECT_TRUE(paid["paid_at"].is_string());
    EXPECT_TRUE(paid["platform_trade_no"].is_string());
    // Once paid, the order no longer offers a link to pay.
    EXPECT_FALSE(paid.contains("pay_url"));
    const json entry = api.get("/api/v1/credits/ledger", token).body[0];
    EXPECT_EQ(entry["reason"], "recharge");
    EXPECT_EQ(entry["delta"], 550);
    EXPECT_EQ(entry["payment_order_id"], created["id"]);
    // 100 from the sign-up plus 550 makes 650; crediting both confirmations would give 1200.
    EXPECT_EQ(api.get("/api/v1/me", token).body["credit_balance"], 650);
}

TEST_F(PaymentsTest, CancelWrongSecretAndExpiry) {
    const json cancelled = order(1);
    const std::string path = local_part(cancelled["pay_url"]);
    // Keeps the real order's path and replaces only the secret. Page and action both answer 404,
    // as if there were no such order.
    const std::string forged = path.substr(0, path.find("?t=")) + "?t=forged";
    EXPECT_EQ(api.get(forged).status, 404);
    EXPECT_EQ(api.post_text(with_action(forged, "confirm"), "").status, 404);
    ASSERT_EQ(api.post_text(with_action(path, "cancel"), "").status, 200);
    EXPECT_EQ(api.get("/api/v1/payments/orders/" + cancelled["id"].get<std::string>(), token).body["status"],
              "cancelled");

    const json late = order(1);
    // Two minutes pass the 60 s limit without waiting, so the confirmation finds an expired order
    // and is refused.
    gw.advance_clock(std::chrono::minutes(2));  // order time-out is 60 s here
    EXPECT_EQ(api.post_text(with_action(local_part(late["pay_url"]), "confirm"), "").status, 409);
    const json list = api.get("/api/v1/payments/orders", token).body;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["status"], "expired");  // newest first
    EXPECT_EQ(list[1]["status"], "cancelled");
    // Neither order was paid, so the balance is still what the sign-up gave.
    EXPECT_EQ(api.get("/api/v1/me", token).body["credit_balance"], 100);
}

TEST_F(PaymentsTest, RefusedOrders) {
    struct Case {
        json body;
        int status;
    };
    // A disabled package is a bad request, while an unknown one is not found.
    const Case cases[] = {{{{"package_id", 4}}, 400},  // disabled
                          {{{"package_id", 99}}, 404},
                          {{{"package_id", 1}, {"payment_channel", "cash"}}, 400},
                          {json::object(), 400}};
    for (const auto& c : cases) EXPECT_EQ(api.post("/api/v1/payments/orders", c.body, token).status, c.status) << c.body;
    // The payment channel is left out here and the order still goes through, so it is optional;
    // only an unsupported one such as "cash" is refused.
    EXPECT_EQ(api.post("/api/v1/payments/orders", {{"package_id", "1"}}, token).status, 200);  // text id
    EXPECT_EQ(api.post("/api/v1/payments/orders", {{"package_id", 1}}).status, 401);
}

TEST_F(PaymentsTest, CouponsRedeemOncePerUser) {
    // The code is trimmed and upper-cased before the lookup, as the ledger note below shows.
    auto ok = api.post("/api/v1/coupons/redeem", {{"code", " vt-welcome "}}, token);
    ASSERT_EQ(ok.status, 200) << ok.text;
    const json entry = api.get("/api/v1/credits/ledger", token).body[0];
    EXPECT_EQ(entry["reason"], "coupon_redeem");
    EXPECT_EQ(entry["delta"], 50);
    EXPECT_EQ(entry["note"], "优惠码兑换：VT-WELCOME");
    EXPECT_EQ(api.get("/api/v1/me", token).body["credit_balance"], 150);

    // A code this user has already redeemed, an unknown one and an empty one are refused alike,
    // each with a message to show.
    for (const char* code : {"VT-WELCOME", "NO-SUCH-CODE", ""}) {
        auto r = api.post("/api/v1/coupons/redeem", {{"code", code}}, token);
        EXPECT_EQ(r.status, 400) << code;
        EXPECT_FALSE(r.body.value("detail", "").empty()) << code;
    }
    // Another user may still use it; an admin-added code works too.
    const std::string other = token_of(api.sign_up("second"));
    EXPECT_EQ(api.post("/api/v1/coupons/redeem", {{"code", "VT-WELCOME"}}, other).status, 200);
    ASSERT_EQ(api.admin_post("/admin/coupons", {{"code", "vt-extra"}, {"credits", 7}}).status, 200);
    // 100 + 50 + 7 = 157. The code was added in lower case and redeemed in upper case, so both
    // ways in must normalise it.
    EXPECT_EQ(api.post("/api/v1/coupons/redeem", {{"code", "VT-EXTRA"}}, other).body["credit_balance"], 157);
}

}  // namespace
}  // namespace devgw::test
