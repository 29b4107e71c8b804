// Sign-in flows, sessions, and the HTTP conventions every endpoint shares:
// error bodies, CORS, body limits, faults, admin guard, release files.

#include <sqlite3.h>

#include <fstream>

#include "harness.hpp"

namespace devgw::test {
namespace {

// Each test gets its own gateway with an empty data folder, so accounts, codes and faults don't
// leak from one test to the next. gw is declared before api because api is bound to the client
// that gw creates.
class AuthTest : public ::testing::Test {
protected:
    Harness gw;
    // Bound once, to the client of the first start. Harness::stop destroys that client, so after
    // gw.restart a test has to ask gw.api() again instead of using this reference.
    Api& api = gw.api();

    // Reads the pending code through the admin API, since no mail arrives in a test. The address
    // goes into the query unescaped, so keep to addresses that need no escaping. An answer without
    // a code gives an empty string.
    std::string otp_for(const std::string& email) {
        auto r = api.admin_get("/admin/otp?email=" + email);
        EXPECT_EQ(r.status, 200) << r.text;
        return r.body.value("code", "");
    }
};

TEST_F(AuthTest, RegisterWithCodeThenSignInByNameOrEmail) {
    ASSERT_EQ(api.post("/api/v1/auth/send-otp", {{"email", "Neo@Example.com"}, {"purpose", "register"}}).status, 200);
    const std::string code = otp_for("neo@example.com");
    EXPECT_EQ(code.size(), 6u);
    // The code is printed for a person trying the product, and nothing else secret is.
    const auto log = gw.log();
    // Compares whole lines, so the wording of the log line is part of what is tested.
    EXPECT_NE(std::find(log.begin(), log.end(), "OTP for neo@example.com: " + code), log.end());

    auto reg = api.post("/api/v1/auth/register",
                        {{"username", "neo"}, {"email", "neo@example.com"}, {"password", "matrix-42"}, {"otp_code", code}});
    ASSERT_EQ(reg.status, 200) << reg.text;
    for (const char* field : {"user_id", "access_token", "refresh_token"}) EXPECT_TRUE(reg.body[field].is_string());

    auto me = api.get("/api/v1/me", token_of(reg.body));
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.body["username"], "neo");
    EXPECT_EQ(me.body["credit_balance"], 100);
    EXPECT_EQ(me.body["active_tasks"], 0);
    EXPECT_EQ(me.body["user_id"], reg.body["user_id"]);

    // A code works once.
    auto again = api.post("/api/v1/auth/register", {{"username", "neo2"}, {"email", "neo@example.com"},
                                                    {"password", "matrix-42"}, {"otp_code", code}});
    // The name neo2 is free, so the conflict lies with the email, which now has an account.
    // CodeTest shows that a spent code without such a conflict is answered with 400.
    EXPECT_EQ(again.status, 409);

    // The email is spelled in another case than at registration, so the account lookup has to
    // ignore case for it.
    for (const char* account : {"neo", "NEO@example.com"}) {
        auto login = api.post("/api/v1/auth/login", {{"account", account}, {"password", "matrix-42"}});
        EXPECT_EQ(login.status, 200) << account << login.text;
    }
    // Runs after the registration and both logins, so the password has passed through each of
    // those handlers by the time the log is searched.
    for (const auto& line : gw.log()) {
        EXPECT_EQ(line.find(token_of(reg.body)), std::string::npos);
        EXPECT_EQ(line.find("matrix-42"), std::string::npos);
    }
}

TEST_F(AuthTest, RefusedSignUpsAndSignIns) {
    api.sign_up("taken");
    ASSERT_EQ(api.post("/api/v1/auth/send-otp", {{"email", "new@example.com"}, {"purpose", "register"}}).status, 200);
    const std::string code = otp_for("new@example.com");
    struct Case {
        const char* name;
        std::string path;
        json body;
        int status;
        std::string detail;  // empty: any
    };
    // "000000x" has seven characters, so it can't equal a six-character code by chance. "TAKEN"
    // against the account "taken" shows that names are compared without regard to case. The short
    // password and the taken name come with the correct code, which must not be used up by a
    // sign-up that fails for another reason.
    const std::vector<Case> cases = {
        {"wrong code", "/api/v1/auth/register",
         {{"username", "n"}, {"email", "new@example.com"}, {"password", "longenough"}, {"otp_code", "000000x"}}, 400, ""},
        {"short password", "/api/v1/auth/register",
         {{"username", "n"}, {"email", "new@example.com"}, {"password", "short"}, {"otp_code", code}}, 400,
         "密码至少需要 8 个字符。"},
        {"name taken", "/api/v1/auth/register",
         {{"username", "TAKEN"}, {"email", "new@example.com"}, {"password", "longenough"}, {"otp_code", code}}, 409,
         "用户名已被占用。"},
        {"bad email", "/api/v1/auth/send-otp", {{"email", "not-an-email"}, {"purpose", "register"}}, 400, ""},
        {"bad purpose", "/api/v1/auth/send-otp", {{"email", "x@example.com"}, {"purpose", "other"}}, 400, ""},
        {"registered email", "/api/v1/auth/send-otp", {{"email", "taken@example.com"}, {"purpose", "register"}}, 409, ""},
        {"unknown account", "/api/v1/auth/login", {{"account", "ghost"}, {"password", "whatever1"}}, 404, "user_not_found"},
        {"wrong password", "/api/v1/auth/login", {{"account", "taken"}, {"password", "wrong-pass"}}, 401, ""},
        {"number as name", "/api/v1/auth/login", {{"account", 12}, {"password", "x"}}, 400, "字段 account 必须是文本。"},
        {"missing field", "/api/v1/auth/login", {{"account", "taken"}}, 400, "缺少字段 password。"},
        {"bad refresh", "/api/v1/auth/refresh", {{"refresh_token", "nope"}}, 401, "invalid_token"},
    };
    // The case name is printed with each failure, since all the cases share the same lines. Every
    // refusal must carry a text detail, even where the table leaves its wording open.
    for (const auto& c : cases) {
        auto r = api.post(c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.text;
        EXPECT_TRUE(r.body["detail"].is_string()) << c.name;
        if (!c.detail.empty()) {
            EXPECT_EQ(r.body["detail"], c.detail) << c.name;
        }
    }
    // The code survived all the refusals and still registers.
    auto ok = api.post("/api/v1/auth/register",
                       {{"username", "n"}, {"email", "new@example.com"}, {"password", "longenough"}, {"otp_code", code}});
    EXPECT_EQ(ok.status, 200) << ok.text;
}

TEST_F(AuthTest, CodesExpireAfterTenMinutes) {
    ASSERT_EQ(api.post("/api/v1/auth/send-otp", {{"email", "late@example.com"}, {"purpose", "register"}}).status, 200);
    const std::string code = otp_for("late@example.com");
    // Moves the gateway's clock, not the real one, so the test doesn't wait. Eleven minutes is one
    // past the lifetime.
    gw.advance_clock(std::chrono::minutes(11));
    auto r = api.post("/api/v1/auth/register", {{"username", "late"}, {"email", "late@example.com"},
                                                {"password", "longenough"}, {"otp_code", code}});
    EXPECT_EQ(r.status, 400);
}

// What a code is good for, for both purposes: sign-up and password reset.
class CodeTest : public AuthTest, public ::testing::WithParamInterface<std::string> {
protected:
    // The parameter is already set when the fixture is constructed, so it can initialise a member.
    const std::string purpose = GetParam();
    const std::string wrong_code_text = "验证码错误或已过期，请重新获取。";
    std::string email;

    void SetUp() override {
        email = purpose == "register" ? "code@example.com" : "reset@example.com";
        if (purpose != "register") api.sign_up("reset");
    }
    int send() { return api.post("/api/v1/auth/send-otp", {{"email", email}, {"purpose", purpose}}).status; }
    // Spends a code at the endpoint that belongs to the purpose. All other fields are acceptable,
    // so for a first use the code alone decides the answer.
    Reply use(const std::string& code) {
        if (purpose == "register")
            return api.post("/api/v1/auth/register",
                            {{"username", "code"}, {"email", email}, {"password", "longenough"}, {"otp_code", code}});
        return api.post("/api/v1/auth/forgot-password",
                        {{"email", email}, {"otp_code", code}, {"new_password", "longenough"}});
    }
    // Gives a wrong code of the right form without a random draw: "000000" for nearly every code,
    // and "111111" when the code is itself "000000".
    static std::string other_than(const std::string& code) { return code == "000000" ? "111111" : "000000"; }
};

TEST_P(CodeTest, FiveWrongAttemptsEndACode) {
    ASSERT_EQ(send(), 200);
    const std::string code = otp_for(email);
    // Each attempt must fail with the same text as the correct code does afterwards, so the answer
    // doesn't reveal that the attempts have run out.
    for (int i = 0; i < 5; ++i) {
        auto r = use(other_than(code));
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body["detail"], wrong_code_text);
    }
    auto late = use(code);
    EXPECT_EQ(late.status, 400);
    EXPECT_EQ(late.body["detail"], wrong_code_text);

    // A fresh code starts with a fresh count.
    ASSERT_EQ(send(), 200);
    const std::string fresh = otp_for(email);
    // Four failures and then the correct code checks the other side of the limit: the fifth
    // attempt is still allowed. If the five failures above were carried over, the fresh code would
    // be refused here.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(use(other_than(fresh)).status, 400);
    EXPECT_EQ(use(fresh).status, 200);
}

TEST_P(CodeTest, ANewCodeReplacesTheLastOne) {
    ASSERT_EQ(send(), 200);
    const std::string first = otp_for(email);
    ASSERT_EQ(send(), 200);
    const std::string second = otp_for(email);
    // Two codes drawn in a row can happen to be equal. The first would then be valid and using it
    // would spend the second, so the check is skipped in that case.
    if (first != second) {
        auto old = use(first);
        EXPECT_EQ(old.status, 400);
        EXPECT_EQ(old.body["detail"], wrong_code_text);
    }
    EXPECT_EQ(use(second).status, 200);
    // The repeated sign-up meets the account that the first one created and gets 409; the repeated
    // reset has no such conflict and fails on the spent code with 400.
    EXPECT_EQ(use(second).status, purpose == "register" ? 409 : 400);  // and it works once
}

TEST_P(CodeTest, CodeRequestsAreLimitedPerAddress) {
    // Five requests pass and the sixth is refused. SetUp creates its account through the admin
    // API, so it doesn't count towards the five.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(send(), 200) << i;
    auto more = api.post("/api/v1/auth/send-otp", {{"email", email}, {"purpose", purpose}});
    EXPECT_EQ(more.status, 429);
    EXPECT_EQ(more.body["detail"], "验证码发送过于频繁，请稍后再试。");
    // Another address is not affected, and the limit passes with the codes' lifetime.
    EXPECT_EQ(api.post("/api/v1/auth/send-otp", {{"email", "other@example.com"}, {"purpose", "register"}}).status, 200);
    // Eleven minutes puts all five earlier requests outside the window, so sending works again and
    // the new code is usable.
    gw.advance_clock(std::chrono::minutes(11));
    EXPECT_EQ(send(), 200);
    EXPECT_EQ(use(otp_for(email)).status, 200);
}

// Runs every CodeTest once per purpose. The fixture compares against "register" and treats any
// other value as a password reset, so a third purpose would need its own branches in SetUp and
// use.
INSTANTIATE_TEST_SUITE_P(Purposes, CodeTest, ::testing::Values("register", "forgot_password"));

// Builds an older table layout by hand: a first start creates the database, the column is dropped
// while the gateway is down, and a second start on the same folder has to cope with the table as
// it finds it.
TEST(Codes, WorkInADataFolderMadeBeforeAttemptsWereCounted) {
    Harness gw;
    // The gateway has to be down before the file is altered, so that it holds no open connection
    // and start gets to see the changed table.
    gw.stop();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((gw.dir() / "gateway.sqlite3").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "ALTER TABLE otps DROP COLUMN attempts", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    gw.start();
    // Fetched after start because stop destroyed the earlier client.
    Api& api = gw.api();
    ASSERT_EQ(api.post("/api/v1/auth/send-otp", {{"email", "old@example.com"}, {"purpose", "register"}}).status, 200);
    const std::string code = api.admin_get("/admin/otp?email=old@example.com").body.value("code", "");
    // Registration checks the code, so it reaches the attempt counting that the dropped column
    // served.
    EXPECT_EQ(api.post("/api/v1/auth/register", {{"username", "old"}, {"email", "old@example.com"},
                                                 {"password", "longenough"}, {"otp_code", code}})
                  .status,
              200);
}

// Follows a chain of three sessions: the sign-up's refresh token buys the second, and the second's
// buys the third after its access token has run out.
TEST_F(AuthTest, RefreshRotatesAndExpiredAccessTokensAreInvalid) {
    const json first = api.sign_up("rota");
    auto second = api.post("/api/v1/auth/refresh", {{"refresh_token", first["refresh_token"]}});
    ASSERT_EQ(second.status, 200);
    // The tokens must differ, otherwise the next check would expect 401 for a token that is still
    // current.
    EXPECT_NE(second.body["refresh_token"], first["refresh_token"]);
    // The spent refresh token no longer works; the new one does.
    EXPECT_EQ(api.post("/api/v1/auth/refresh", {{"refresh_token", first["refresh_token"]}}).status, 401);

    const std::string access = token_of(second.body);
    EXPECT_EQ(api.get("/api/v1/me", access).status, 200);
    // Thirty-one minutes ends the access token but not the refresh token from the same answer,
    // which is how a client gets back in without a password.
    gw.advance_clock(std::chrono::minutes(31));
    auto expired = api.get("/api/v1/me", access);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.body["detail"], "invalid_token");
    auto third = api.post("/api/v1/auth/refresh", {{"refresh_token", second.body["refresh_token"]}});
    ASSERT_EQ(third.status, 200);
    EXPECT_EQ(api.get("/api/v1/me", token_of(third.body)).status, 200);
}

TEST_F(AuthTest, AdminExpiresTokensAndSuspendsUsers) {
    const json session = api.sign_up("kim");
    // Ends the access tokens and leaves the refresh token usable, so a test can bring about an
    // expiry without moving the clock.
    ASSERT_EQ(api.admin_post("/admin/users/kim/expire-tokens", json::object()).status, 200);
    EXPECT_EQ(api.get("/api/v1/me", token_of(session)).status, 401);
    auto renewed = api.post("/api/v1/auth/refresh", {{"refresh_token", session["refresh_token"]}});
    ASSERT_EQ(renewed.status, 200);

    ASSERT_EQ(api.admin_post("/admin/users/kim/status", {{"status", "suspended"}}).status, 200);
    // The renewed tokens are still good when the suspension comes, so 403 can be told from the 401
    // of a dead token. The list is evaluated left to right after the status change, and each way
    // in must give the same reason: an existing token, a login and a refresh.
    for (const auto& r : {api.get("/api/v1/me", token_of(renewed.body)),
                          api.post("/api/v1/auth/login", {{"account", "kim"}, {"password", "password-kim"}}),
                          api.post("/api/v1/auth/refresh", {{"refresh_token", renewed.body["refresh_token"]}})}) {
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.body["detail"], "user_suspended");
    }
}

TEST_F(AuthTest, ForgotPasswordReplacesPasswordAndEndsSessions) {
    const json session = api.sign_up("fay");
    // For a reset, an unknown address is reported as such and no code is made for it.
    EXPECT_EQ(api.post("/api/v1/auth/send-otp", {{"email", "nobody@example.com"}, {"purpose", "forgot_password"}})
                  .body["detail"],
              "user_not_found");
    ASSERT_EQ(api.post("/api/v1/auth/send-otp", {{"email", "fay@example.com"}, {"purpose", "forgot_password"}}).status,
              200);
    const std::string code = otp_for("fay@example.com");
    auto reset = api.post("/api/v1/auth/forgot-password",
                          {{"email", "fay@example.com"}, {"otp_code", code}, {"new_password", "brand-new-pass"}});
    ASSERT_EQ(reset.status, 200) << reset.text;
    // The session from before the reset must stop working at once, though its token has not
    // reached its expiry.
    EXPECT_EQ(api.get("/api/v1/me", token_of(session)).status, 401);
    // "password-fay" is the password sign_up gave the account; it has to fail now that the reset
    // has replaced it.
    EXPECT_EQ(api.post("/api/v1/auth/login", {{"account", "fay"}, {"password", "password-fay"}}).status, 401);
    EXPECT_EQ(api.post("/api/v1/auth/login", {{"account", "fay"}, {"password", "brand-new-pass"}}).status, 200);
}

// Eight clients use the same token at once, matching the eight HTTP threads that Harness
// configures, so lookups of one session overlap on the server.
TEST_F(AuthTest, ConcurrentRequestsWithOneToken) {
    const std::string token = token_of(api.sign_up("busy"));
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // Each thread has its own client and so its own connection; on a shared client the
            // requests would take turns.
            Api own(gw.port());
            for (int j = 0; j < 10; ++j)
                if (own.get("/api/v1/tasks", token).status == 200 && own.get("/api/v1/me", token).status == 200) ++ok;
        });
    for (auto& t : threads) t.join();
    // Eight threads times ten rounds. A round counts when both of its requests got 200, so a
    // single failure shows as less than 80.
    EXPECT_EQ(ok.load(), 80);
}

// Adds nothing to AuthTest; gtest names a suite after its fixture class, and this gives the tests
// below a suite of their own.
class HttpTest : public AuthTest {};

TEST_F(HttpTest, MalformedBodiesGetClearDetails) {
    const std::string token = token_of(api.sign_up("mal"));
    struct Case {
        std::string path;
        std::string body;
        std::string detail;
    };
    // The bodies are raw text because a json value can't express the broken ones. An empty body
    // counts as invalid JSON, an array is valid JSON of the wrong kind, and a null field is
    // reported as missing, not as having the wrong type.
    const std::vector<Case> cases = {
        {"/api/v1/auth/login", "{not json", "请求体不是有效的 JSON。"},
        {"/api/v1/auth/login", "[1,2]", "请求体必须是 JSON 对象。"},
        {"/api/v1/auth/login", "", "请求体不是有效的 JSON。"},
        {"/api/v1/tasks", "{\"workflow_key\": 5}", "字段 workflow_key 必须是文本。"},
        {"/api/v1/tasks", "{\"workflow_key\": \"text_to_image\", \"params\": []}", "字段 params 必须是对象。"},
        {"/api/v1/payments/orders", "{\"package_id\": \"x\"}", "字段 package_id 必须是整数。"},
        {"/api/v1/coupons/redeem", "{\"code\": null}", "缺少字段 code。"},
    };
    for (const auto& c : cases) {
        // The token is sent with every case so that the endpoints that need a session get as far
        // as looking at the body.
        auto r = api.post_text(c.path, c.body, token);
        EXPECT_EQ(r.status, 400) << c.path << " " << c.body;
        EXPECT_EQ(r.body["detail"], c.detail) << c.path << " " << c.body;
        EXPECT_NE(r.header("Content-Type").find("application/json"), std::string::npos);
    }
    // 2 << 20 is 2,097,152 bytes, or 2 MiB. Blanks alone would be refused as invalid JSON with
    // 400, so 413 shows that the size is judged first.
    auto big = api.post_text("/api/v1/auth/login", std::string(2 << 20, ' '));
    EXPECT_EQ(big.status, 413);
    EXPECT_TRUE(big.body["detail"].is_string());
    auto missing = api.get("/api/v1/nothing-here");
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(missing.body["detail"].is_string());
    // A missing token and a made-up one are both answered with 401, so a client needs one path
    // back to the login.
    EXPECT_EQ(api.get("/api/v1/me").body["detail"], "invalid_token");
    EXPECT_EQ(api.get("/api/v1/me", "forged").status, 401);
}

TEST_F(HttpTest, CorsForAllowedOriginsOnly) {
    for (const char* origin : {"app://localhost", "http://127.0.0.1:1420"}) {
        // Browsers send this preflight without credentials, so it must succeed with no token. The
        // header names are asked for in lower case, while the checks below look for them in their
        // usual spelling.
        auto pre = api.options("/api/v1/tasks", {{"Origin", origin},
                                                 {"Access-Control-Request-Method", "DELETE"},
                                                 {"Access-Control-Request-Headers", "authorization,content-type"}});
        EXPECT_EQ(pre.status, 204) << origin;
        // The answer names the one origin that asked, not the whole list, because browsers accept
        // a single origin in this header.
        EXPECT_EQ(pre.header("Access-Control-Allow-Origin"), origin);
        EXPECT_NE(pre.header("Access-Control-Allow-Methods").find("DELETE"), std::string::npos);
        EXPECT_NE(pre.header("Access-Control-Allow-Headers").find("Authorization"), std::string::npos);
        EXPECT_NE(pre.header("Access-Control-Allow-Headers").find("Content-Type"), std::string::npos);
        // Real answers, errors included, carry the headers too.
        auto real = api.get("/api/v1/me", "", {{"Origin", origin}});
        // The request has no token on purpose: a page could not read the reason for a 401 if the
        // error came without the CORS header.
        EXPECT_EQ(real.status, 401);
        EXPECT_EQ(real.header("Access-Control-Allow-Origin"), origin);
    }
    auto evil = api.options("/api/v1/tasks", {{"Origin", "http://evil.example"}, {"Access-Control-Request-Method", "GET"}});
    EXPECT_EQ(evil.status, 403);
    EXPECT_EQ(evil.header("Access-Control-Allow-Origin"), "");
    // An ordinary request from a foreign origin is checked for the missing header alone, which is
    // what makes a browser withhold the answer from the page.
    EXPECT_EQ(api.get("/api/v1/packages", "", {{"Origin", "http://evil.example"}}).header("Access-Control-Allow-Origin"),
              "");
}

TEST_F(HttpTest, InjectedFaultsAnswerTheNextRequestsThenStop) {
    const std::string token = token_of(api.sign_up("faulty"));
    // With a count of 2 the fault covers the two requests in the loop, and the third gets the real
    // record.
    ASSERT_EQ(api.admin_post("/admin/faults", {{"method", "GET"}, {"path", "/api/v1/me"}, {"status", 500},
                                               {"detail", "gpu_resources_unavailable"}, {"count", 2}})
                  .status,
              200);
    for (int i = 0; i < 2; ++i) {
        auto r = api.get("/api/v1/me", token);
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(r.body["detail"], "gpu_resources_unavailable");
    }
    EXPECT_EQ(api.get("/api/v1/me", token).status, 200);
    // This fault names no method and ends in a star, so it covers a POST to any path below
    // /api/v1/tasks/. Task abc was never created; the 503 shows that the fault answers before the
    // task is looked up.
    ASSERT_EQ(api.admin_post("/admin/faults", {{"path", "/api/v1/tasks/*"}, {"status", 503}}).status, 200);
    EXPECT_EQ(api.post_text("/api/v1/tasks/abc/remove", "", token).status, 503);
    EXPECT_EQ(api.admin_post("/admin/faults", {{"path", "/x"}}).status, 400);  // neither status nor delay
}

TEST_F(HttpTest, AnInjectedBodyIsAnsweredAsGivenOnceThenTheRealRecordReturns) {
    const std::string token = token_of(api.sign_up("oddshape"));
    // Valid JSON whose fields have the wrong types: an object where a name belongs and an array
    // where a number belongs. It lets a client be tried against answers it doesn't expect.
    const json odd = {{"username", {{"first", "odd"}}}, {"credit_balance", json::array({1, 2})}};
    ASSERT_EQ(api.admin_post("/admin/faults", {{"method", "GET"}, {"path", "/api/v1/me"}, {"body", odd}}).status, 200);
    // Listing the faults doesn't use them up: the next request still receives this body.
    EXPECT_EQ(api.admin_get("/admin/faults").body.at(0)["body"], odd);

    auto first = api.get("/api/v1/me", token, {{"Origin", "app://localhost"}});
    // A fault with a body and no status answers 200.
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, odd);
    // The page reads it across origins, so it carries the same headers as a real answer.
    EXPECT_EQ(first.header("Access-Control-Allow-Origin"), "app://localhost");
    // Without a count a fault serves one request, so the second call reaches the real account.
    EXPECT_EQ(api.get("/api/v1/me", token).body["username"], "oddshape");

    // Any JSON value, with any status; a body cannot go with drop or a detail.
    ASSERT_EQ(api.admin_post("/admin/faults", {{"path", "/api/v1/tasks"}, {"status", 201}, {"body", "text"}}).status,
              200);
    // The body is the JSON string "text", quotes included on the wire, which Reply parses back to
    // plain text.
    auto text = api.get("/api/v1/tasks", token);
    EXPECT_EQ(text.status, 201);
    EXPECT_EQ(text.body, "text");
    EXPECT_EQ(api.admin_post("/admin/faults", {{"path", "/x"}, {"drop", true}, {"body", json::object()}}).status, 400);
    EXPECT_EQ(api.admin_post("/admin/faults", {{"path", "/x"}, {"detail", "d"}, {"body", 1}}).status, 400);
}

TEST_F(HttpTest, ADroppedRequestWaitsThenClosesItsConnectionUnanswered) {
    const std::string token = token_of(api.sign_up("dropped"));
    ASSERT_EQ(api.admin_post("/admin/faults", {{"method", "GET"}, {"path", "/api/v1/me"}, {"delay_ms", 300},
                                               {"drop", true}})
                  .status,
              200);
    // Checked before the request is made, because a used fault leaves the list.
    EXPECT_EQ(api.admin_get("/admin/faults").body.at(0)["drop"], true);

    // A plain socket shows what came over the wire: an empty string means not one byte was sent,
    // where an HTTP client would just report a failed request.
    RawConnection conn(gw.port());
    ASSERT_TRUE(conn.connected());
    // Taken before sending, so the measured time contains the whole 300 ms delay.
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(conn.send("GET /api/v1/me HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token + "\r\n\r\n"));
    EXPECT_EQ(conn.read_until_closed(std::chrono::seconds(5)), "");
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(300));
    // The line is written once the handler has finished, which may be after the client saw the close.
    const auto logged = [&] {
        const auto log = gw.log();
        return std::any_of(log.begin(), log.end(),
                           [](const std::string& line) { return line.rfind("GET /api/v1/me 444 ", 0) == 0; });
    };
    // Waits at most 200 times 10 ms, about two seconds, and stops as soon as the line is there.
    // The 444 in the line marks the dropped request; the client itself never received a status.
    for (int i = 0; i < 200 && !logged(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(logged());

    // One use only: the next request is answered, on a new connection too.
    EXPECT_EQ(api.get("/api/v1/me", token).status, 200);
    EXPECT_EQ(api.admin_get("/admin/faults").body.size(), 0u);

    // An answer and no answer at once cannot be asked for; a typo is no silent "false".
    EXPECT_EQ(api.admin_post("/admin/faults", {{"path", "/x"}, {"drop", true}, {"status", 500}}).status, 400);
    EXPECT_EQ(api.admin_post("/admin/faults", {{"path", "/x"}, {"drop", "yes"}}).status, 400);
    // "drop": false asks for nothing, so the fault is as empty as one with neither status nor
    // delay.
    EXPECT_EQ(api.admin_post("/admin/faults", {{"path", "/x"}, {"drop", false}}).status, 400);
    EXPECT_EQ(api.admin_post("/admin/faults", {{"path", "/x"}, {"drop", true}}).status, 200);
}

TEST_F(HttpTest, AdminApiIsGuarded) {
    EXPECT_EQ(api.get("/admin/faults").status, 401);
    EXPECT_EQ(api.get("/admin/faults", "wrong").status, 401);
    EXPECT_EQ(api.admin_get("/admin/faults").status, 200);
    // restart destroys the client behind api, so the next line takes the new one. With an empty
    // admin token the admin paths answer 404 even to the token that worked before.
    gw.restart([](Settings& s) { s.admin_token.clear(); });
    EXPECT_EQ(gw.api().admin_get("/admin/faults").status, 404);
}

TEST_F(HttpTest, ReleaseManifestAndPackages) {
    EXPECT_EQ(api.get("/latest.json").status, 204);  // no releases folder
    const auto releases = gw.dir() / "releases-src";
    std::filesystem::create_directories(releases);
    // Each stream is a temporary that closes at the end of its statement, so both files are fully
    // written before the gateway starts again.
    std::ofstream(releases / "latest.json") << R"({"version":"9.9.9"})";
    std::ofstream(releases / "Vantorel_9.9.9.deb") << "package-bytes";
    // The folder is set for this start only, because restart passes the change on without storing
    // it.
    gw.restart([&](Settings& s) { s.releases_dir = releases; });
    Api& fresh = gw.api();
    auto manifest = fresh.get("/latest.json");
    EXPECT_EQ(manifest.status, 200);
    EXPECT_EQ(manifest.body["version"], "9.9.9");
    EXPECT_EQ(fresh.get("/releases/Vantorel_9.9.9.deb").text, "package-bytes");
    // A path that leads out of the folder through an encoded slash, a hidden name and an absent
    // file all get the same 404.
    for (const char* bad : {"/releases/..%2Flatest.json", "/releases/.hidden", "/releases/missing.bin"})
        EXPECT_EQ(fresh.get(bad).status, 404) << bad;
}

}  // namespace
}  // namespace devgw::test
