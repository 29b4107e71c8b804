// One gateway per data folder and per port, the framing rules for request
// bodies, and the bounds that keep a misbehaving peer from exhausting memory
// or the request handlers.

#include <fstream>

#include "harness.hpp"

namespace devgw::test {
namespace {

using namespace std::chrono_literals;

// Builds settings for a gateway that runs beside the harness's own. The caller picks folder and
// port, so one test can collide on the folder alone and the other on the port alone.
Settings second_settings(const std::filesystem::path& dir, int port) {
    Settings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.data_dir = dir;
    s.time_scale = 0.01;
    s.http_threads = 2;
    return s;
}

json t2i(const std::string& prompt) {
    return {{"workflow_key", "text_to_image"},
            {"params", {{"prompt", prompt}, {"width", "96"}, {"height", "64"}}},
            {"asset_bindings", json::object()}};
}

// An answer without a "status" member gives an empty string, which matches no expected status, so
// a poll simply tries again.
std::string task_status(Api& api, const std::string& token, const std::string& id) {
    return api.get("/api/v1/tasks/" + id, token).body.value("status", "");
}

TEST(Instances, SecondGatewayOnTheSameDataFolderIsRefused) {
    Harness gw([](Settings& s) {
        s.time_scale = 1000;  // the task stays in provisioning
        s.workers = 1;
    });
    Api& api = gw.api();
    const std::string token = token_of(api.sign_up("first"));
    const std::string id = api.post("/api/v1/tasks", t2i("held"), token).body["id"];
    // The task has to be in a worker's hands before the second gateway is tried; otherwise the
    // later "provisioning" check would say nothing about work in progress.
    ASSERT_TRUE(eventually([&] { return task_status(api, token, id) == "provisioning"; }));
    const auto in_flight = gw.dir() / "assets" / ".upload-in-flight";
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before the second gateway looks at the folder. If the refused gateway tidied up
    // assets before noticing the clash, this file would be gone.
    std::ofstream(in_flight) << "half an upload";

    // The refusal must come from create itself, as bind is not called here. Port 0 keeps a port
    // clash from being the reason.
    auto second = Gateway::create(second_settings(gw.dir(), 0), system_clock(), [](const std::string&) {});
    ASSERT_FALSE(second.ok());
    EXPECT_NE(second.error().detail.find(gw.dir().string()), std::string::npos) << second.error().detail;
    EXPECT_NE(second.error().detail.find("in use"), std::string::npos) << second.error().detail;
    // The first gateway's work is untouched.
    EXPECT_EQ(task_status(api, token, id), "provisioning");
    EXPECT_TRUE(std::filesystem::exists(in_flight));

    // Once the first one is gone the folder is free again.
    gw.restart();
    EXPECT_EQ(gw.api().get("/api/v1/packages").status, 200);
}

TEST(Instances, SecondGatewayOnTheSamePortIsRefused) {
    Harness gw;
    // A folder of its own leaves the port as the one thing the two gateways share; the random part
    // keeps separate runs apart.
    const auto dir = std::filesystem::temp_directory_path() / ("devgw-test-" + random_id());
    {
        // The inner scope destroys the second gateway before remove_all deletes the folder it
        // works in.
        auto second = Gateway::create(second_settings(dir, gw.port()), system_clock(), [](const std::string&) {});
        // A taken port does not stop create: the port is claimed in bind, so that is where the
        // error is expected.
        ASSERT_TRUE(second.ok()) << second.error().detail;
        auto bound = (*second)->bind();
        ASSERT_FALSE(bound.ok());
        EXPECT_NE(bound.error().detail.find("127.0.0.1:" + std::to_string(gw.port())), std::string::npos)
            << bound.error().detail;
        EXPECT_NE(bound.error().detail.find("in use"), std::string::npos) << bound.error().detail;
    }
    std::filesystem::remove_all(dir);
    // Every connection still reaches the first gateway.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Api(gw.port()).get("/api/v1/packages").status, 200);
}

TEST(Framing, ConflictingOrInvalidBodyLengthsAreRefused) {
    Harness gw;
    // A well-formed login for an account that does not exist. A 404 with user_not_found therefore
    // proves that the body was framed, read and parsed, while a framing error has to answer 400
    // before the login runs.
    const std::string body = R"({"account":"x","password":"y"})";
    const std::string length = std::to_string(body.size());
    struct Case {
        const char* name;
        std::string headers;
        int status;
        std::string detail;
    };
    const std::string differing = "请求头 Content-Length 重复且不一致。";
    const std::string invalid = "请求头 Content-Length 无效。";
    const std::string malformed = "请求头格式不正确。";
    // The body is 30 bytes long. Two lines saying 30 and 30 count as one length, 30 and 5 as
    // differing, but "30, 5" in a single line is an invalid number rather than a conflict.
    const std::vector<Case> cases = {
        {"one length", "Content-Length: " + length + "\r\n", 404, "user_not_found"},
        {"the same length twice", "Content-Length: " + length + "\r\nContent-Length: " + length + "\r\n", 404,
         "user_not_found"},
        {"two different lengths", "Content-Length: " + length + "\r\nContent-Length: 5\r\n", 400, differing},
        {"a list of lengths", "Content-Length: " + length + ", 5\r\n", 400, invalid},
        {"a length that is not a number", "Content-Length: ab\r\n", 400, invalid},
        {"a negative length", "Content-Length: -1\r\n", 400, invalid},
        {"length and chunked", "Content-Length: " + length + "\r\nTransfer-Encoding: chunked\r\n", 400,
         "请求不能同时使用 Content-Length 和 Transfer-Encoding。"},
        {"an unknown transfer coding", "Transfer-Encoding: gzip, chunked\r\n", 400, "不支持该 Transfer-Encoding。"},
        {"a field name with a blank", "Content-Length : " + length + "\r\n", 400, malformed},
        {"a bare line feed", "X-A: 1\nContent-Length: " + length + "\r\n", 400, malformed},
    };
    for (const auto& c : cases) {
        // Every case has its own connection, so bytes left over from a wrongly framed body cannot
        // be read as the start of the next case.
        RawConnection conn(gw.port());
        ASSERT_TRUE(conn.connected());
        conn.send("POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + c.headers +
                  "\r\n" + body);
        const auto answer = conn.read_answer(5s);
        if (!answer) {
            // Records the failure and goes on, so one silent case does not hide the results of the
            // others.
            ADD_FAILURE() << c.name << ": no answer";
            continue;
        }
        EXPECT_EQ(status_of(*answer), c.status) << c.name << "\n" << *answer;
        EXPECT_EQ(json::parse(body_of(*answer), nullptr, false).value("detail", ""), c.detail) << c.name;
    }
}

TEST(Limits, HeaderFloodsAreRefused) {
    Harness gw;
    // Field count and value size vary independently, so a case can exceed one bound while staying
    // far below the other. The running number keeps the names distinct.
    auto headers = [](int count, std::size_t value_size) {
        std::string out;
        for (int i = 0; i < count; ++i) out += "X-Field-" + std::to_string(i) + ": " + std::string(value_size, 'v') + "\r\n";
        return out;
    };
    struct Case {
        const char* name;
        std::string headers;
        int status;
    };
    // The count includes the two fixed fields: 98 + 2 = 100 passes and 99 + 2 = 101 is refused.
    // The single 40000-byte value has only three fields, so it is refused for its size.
    const std::vector<Case> cases = {
        {"a browser's worth", headers(40, 20), 200},
        {"a hundred fields", headers(98, 1), 200},  // with Host and User-Agent
        {"one field too many", headers(99, 1), 431},
        {"fifty thousand fields", headers(50000, 1), 431},
        {"one huge field", headers(1, 40000), 431},
    };
    for (const auto& c : cases) {
        RawConnection conn(gw.port());
        ASSERT_TRUE(conn.connected());
        conn.send("GET /api/v1/packages HTTP/1.1\r\nHost: x\r\nUser-Agent: t\r\n" + c.headers + "\r\n");
        const auto answer = conn.read_answer(10s);
        if (!answer) {
            ADD_FAILURE() << c.name << ": no answer";
            continue;
        }
        EXPECT_EQ(status_of(*answer), c.status) << c.name;
        // Only a refusal has to end the connection, since the rest of an oversized head may still
        // be on its way. After a 200 it may stay open.
        if (c.status != 200) {
            EXPECT_TRUE(conn.closed_by_peer(5s)) << c.name;
        }
    }
    EXPECT_EQ(gw.api().get("/api/v1/packages").status, 200);
}

TEST(Limits, CompressedBodiesAreBoundedWhileInflating) {
    Harness gw;
    Api& api = gw.api();
    api.sign_up("zip");
    // Posts over a new connection each time, so a refusal that closes the connection cannot affect
    // the next post.
    auto post = [&](const std::string& body, const std::string& encoding) {
        Api fresh(gw.port());
        return fresh.post_text("/api/v1/auth/login", body, "", "application/json", {{"Content-Encoding", encoding}});
    };
    const std::string login = R"({"account":"zip","password":"password-zip"})";
    // The control case: a small gzip body is inflated and logs in, so the 413 answers below are
    // about size and not about gzip itself.
    EXPECT_EQ(post(gzip_repeated(login, 1), "gzip").status, 200);
    // 1048577 blanks, one byte over 1 MiB once inflated but tiny when compressed. The limit must
    // therefore count inflated bytes.
    EXPECT_EQ(post(gzip_repeated(" ", (1 << 20) + 1), "gzip").status, 413);
    // The body is plain JSON; the name of the encoding alone is enough for the 415.
    EXPECT_EQ(post(login, "compress").status, 415);

    // 64 MiB of blanks in about 64 KiB: refused without ever being held.
    const std::string bomb = gzip_repeated(std::string(1 << 20, ' '), 64);
    // The compressed body must itself be under 1 MiB, or a check of the transferred size could
    // refuse it and the inflating would not be tested.
    ASSERT_LT(bomb.size(), 1u << 20);
    // Measuring starts after the body has been built, so the cost of building it is not counted.
    // Inflating all 64 MiB into memory would break the 32 MiB bound below.
    PeakMemory peak;
    auto r = post(bomb, "gzip");
    EXPECT_EQ(r.status, 413);
    EXPECT_TRUE(r.body["detail"].is_string());
    EXPECT_LT(peak.growth_mib(), 32);
}

TEST(Limits, SlowHeadersDoNotBlockOtherRequests) {
    // Two handler threads face twelve slow peers: if an unfinished head occupied a handler, both
    // would be taken at once.
    Harness gw([](Settings& s) { s.http_threads = 2; });
    // Peers that send one header line now and then, never finishing.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 12; ++i) {
        slow.push_back(std::make_unique<RawConnection>(gw.port()));
        // The blank line that ends a head is missing, so these requests stay incomplete for the
        // whole test.
        slow.back()->send("GET /api/v1/packages HTTP/1.1\r\nHost: x\r\n");
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        for (int n = 0; !done; ++n) {
            for (auto& c : slow) c->send("X-Line-" + std::to_string(n) + ": 1\r\n");
            std::this_thread::sleep_for(100ms);
        }
    });
    // Lets the slow connections be accepted and send a few lines before the normal requests start.
    std::this_thread::sleep_for(300ms);
    httplib::Client cli("127.0.0.1", gw.port());
    // With short time-outs a blocked gateway shows up as an empty result instead of hanging the
    // test.
    cli.set_connection_timeout(2);
    cli.set_read_timeout(2);
    for (int i = 0; i < 5; ++i) {
        auto r = cli.Get("/api/v1/packages");
        // EXPECT rather than ASSERT: returning early would destroy the trickle thread while it is
        // still joinable, which terminates the process.
        EXPECT_TRUE(r && r->status == 200) << "request " << i << " got no answer in time";
    }
    // The thread uses both this flag and the slow connections, so it must be stopped and joined
    // before they go out of scope.
    done = true;
    trickle.join();
}

TEST(Limits, HeadsMustArriveInTime) {
    Harness gw([](Settings& s) { s.header_timeout_ms = 300; });
    RawConnection conn(gw.port());
    ASSERT_TRUE(conn.send("GET /api/v1/packages HTTP/1.1\r\nHost: x\r\n"));
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::string> answer;
    // A line goes out about every 100 ms, so the peer is not silent for the 300 ms limit. A
    // time-out restarted by each line would not fire; the limit has to cover the whole head. Fifty
    // rounds cap the wait.
    for (int n = 0; !answer && n < 50; ++n) {
        conn.send("X-Line-" + std::to_string(n) + ": 1\r\n");
        answer = conn.read_answer(100ms);
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(status_of(*answer), 408);
    EXPECT_EQ(json::parse(body_of(*answer), nullptr, false).value("detail", ""), "请求超时。");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_TRUE(conn.closed_by_peer(3s));
}

TEST(Limits, ConnectionsBeyondTheLimitAreTurnedAway) {
    Harness gw([](Settings& s) { s.max_connections = 4; });
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 6; ++i) {
        held.push_back(std::make_unique<RawConnection>(gw.port()));
        // An unfinished head keeps each connection open without producing an answer, so the six
        // pile up against the limit of 4.
        held.back()->send("GET /api/v1/packages HTTP/1.1\r\n");
    }
    // The harness's own first connection may still be closing, so two or
    // three of the six are over the limit.
    int busy = 0;
    for (auto& conn : held) {
        const auto answer = conn->read_answer(300ms);
        // No answer within 300 ms means the connection was admitted and is waiting for the rest of
        // its head. Only the ones turned away are counted.
        if (!answer) continue;
        EXPECT_EQ(status_of(*answer), 503);
        EXPECT_EQ(json::parse(body_of(*answer), nullptr, false).value("detail", ""), "服务繁忙，请稍后重试。");
        ++busy;
    }
    EXPECT_GE(busy, 2);
    EXPECT_LE(busy, 3);
    // Closing the connections frees their places, but the gateway notices that in its own time,
    // hence the polling.
    held.clear();
    EXPECT_TRUE(eventually([&] { return Api(gw.port()).get("/api/v1/packages").status == 200; }));
}

TEST(Limits, PasswordHashesWaitForAFreeSlot) {
    Harness gw([](Settings& s) {
        // With one slot and a 200 ms wait, a single holder is enough to make every other hash give
        // up quickly.
        s.password_hash_slots = 1;
        s.password_hash_wait_ms = 200;
    });
    Api& api = gw.api();
    api.sign_up("slot");
    const json wrong = {{"account", "slot"}, {"password", "wrong-password"}};
    {
        // Takes the only slot directly from the gateway's own context. It is given back when held
        // leaves this block, which the logins after the block depend on.
        auto held = gw.gateway().context().passwords.reserve();
        ASSERT_TRUE(held);
        auto busy = api.post("/api/v1/auth/login", wrong);
        // A wrong password would give 401 if it were checked; 503 shows that the request gave up
        // waiting for a slot.
        EXPECT_EQ(busy.status, 503);
        EXPECT_EQ(busy.body["detail"], "服务繁忙，请稍后重试。");
        // Creating a user has to hash the new password, so it waits for the same slot and is
        // refused in the same way.
        EXPECT_EQ(api.admin_post("/admin/users", {{"username", "later"}, {"email", "later@example.com"},
                                                  {"password", "long-enough"}})
                      .status,
                  503);
    }
    EXPECT_EQ(api.post("/api/v1/auth/login", wrong).status, 401);
    EXPECT_EQ(api.post("/api/v1/auth/login", {{"account", "slot"}, {"password", "password-slot"}}).status, 200);
}

TEST(Limits, PasswordHashingMemoryIsBounded) {
    Harness gw;
    gw.api().sign_up("hash");
    // Started after the sign-up, so only growth from the parallel logins is measured.
    PeakMemory peak;
    std::vector<std::thread> threads;
    std::atomic<int> refused{0};
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&] {
            // Each thread has its own connection, so the sixteen logins can reach the gateway at
            // the same time.
            Api own(gw.port());
            if (own.post("/api/v1/auth/login", {{"account", "hash"}, {"password", "wrong-password"}}).status == 401)
                ++refused;
        });
    for (auto& t : threads) t.join();
    // Only 401 is counted: a login turned away with 503 would leave the total below 16. The bound
    // on memory must come from waiting, not from refusing.
    EXPECT_EQ(refused.load(), 16);
    // Each hash takes 19 MiB; eight handler threads hashing at once would take
    // about 150.
    EXPECT_LT(peak.growth_mib(), 4 * 19);
}

// The connection layer reads requests ahead of the handlers; these pin down
// that it never loses, merges or invents one.
TEST(Connections, PipelinedRequestsAreAnsweredInOrder) {
    Harness gw;
    RawConnection conn(gw.port());
    const std::string login = R"({"account":"nobody","password":"x"})";
    // All three requests leave in one send. The body must be consumed to exactly its stated
    // length, or the third request would start in the wrong place. Expected are 200 for the list,
    // 404 for the unknown account and 404 for the unknown path.
    conn.send("GET /api/v1/packages HTTP/1.1\r\nHost: x\r\n\r\n"
              "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: " +
              std::to_string(login.size()) + "\r\n\r\n" + login + "GET /api/v1/nothing HTTP/1.1\r\nHost: x\r\n\r\n");
    for (int expected : {200, 404, 404}) {
        const auto answer = conn.read_answer(5s);
        ASSERT_TRUE(answer) << expected;
        EXPECT_EQ(status_of(*answer), expected);
    }
    // Neither the pipelining nor the two 404 answers may have ended the connection.
    conn.send("GET /api/v1/packages HTTP/1.1\r\nHost: x\r\n\r\n");
    const auto again = conn.read_answer(5s);
    ASSERT_TRUE(again);
    EXPECT_EQ(status_of(*again), 200);
}

TEST(Connections, AnUnreadUploadBodyIsNeverTakenForARequest) {
    Harness gw;
    // The body looks like an admin request; refused unread, it must end the
    // connection instead of being answered.
    const std::string smuggled = "GET /admin/faults HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kAdmin + "\r\n\r\n";
    RawConnection conn(gw.port());
    // The upload has no token, so it can be refused from its head alone while the body is still
    // unread.
    conn.send("POST /api/v1/assets HTTP/1.1\r\nHost: x\r\nX-File-Name: a.png\r\nX-Asset-Kind: image\r\n"
              "Content-Length: " +
              std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled);
    const std::string all = conn.read_until_closed(5s);
    EXPECT_EQ(status_of(all), 401);
    // The search starts at index 1 to skip the first status line; a second match would be a second
    // answer.
    EXPECT_EQ(all.find("HTTP/1.1", 1), std::string::npos) << all;
}

TEST(Connections, ExpectContinueIsAnsweredOnce) {
    Harness gw;
    const std::string login = R"({"account":"nobody","password":"x"})";
    RawConnection conn(gw.port());
    // Only the head is sent. The client holds the body back until it is told to continue.
    conn.send("POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " +
              std::to_string(login.size()) + "\r\n\r\n");
    std::string got;
    // Collects what arrives in slices of 20 ms, for about a second at most, until a blank line
    // ends the interim answer.
    for (int i = 0; i < 50 && got.find("\r\n\r\n") == std::string::npos; ++i) got += conn.read_until_closed(20ms);
    // Exact equality also shows that no final answer was sent before the body arrived.
    EXPECT_EQ(got, "HTTP/1.1 100 Continue\r\n\r\n");
    conn.send(login);
    const std::string rest = conn.read_until_closed(1s);
    EXPECT_EQ(status_of(rest), 404) << rest;
    EXPECT_EQ(rest.find("100 Continue"), std::string::npos);

    // Too large to take: refused before the client sends the body.
    RawConnection big(gw.port());
    // The body is not sent at all, so the 413 has to follow from the stated length. It must also
    // be the first answer, with no 100 before it.
    big.send("POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5000000\r\n\r\n");
    const auto refused = big.read_answer(5s);
    ASSERT_TRUE(refused);
    EXPECT_EQ(status_of(*refused), 413);
}

TEST(Connections, APeerThatStopsSendingStillGetsItsAnswer) {
    Harness gw;
    RawConnection conn(gw.port());
    conn.send("GET /api/v1/packages HTTP/1.1\r\nHost: x\r\n\r\n");
    // The end of input means no more requests, not that the client has gone: the one already sent
    // is still owed its answer, after which the gateway closes.
    conn.finish_sending();
    const auto answer = conn.read_answer(5s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(status_of(*answer), 200);
    EXPECT_TRUE(conn.closed_by_peer(5s));
}

}  // namespace
}  // namespace devgw::test
