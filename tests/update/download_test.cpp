// The manifest fetch and the package download against real HTTP servers on
// loopback: answers, redirects, limits, stalls and cut-off transfers.

#include "update/download.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/loopback_server.hpp"
#include "support/temporary_directory.hpp"
#include "update/manifest.hpp"

namespace vantorel::update {
namespace {

using vantorel::testing::answer_with;
using vantorel::testing::LoopbackServer;
using vantorel::testing::read_text;
using vantorel::testing::write_text;
using vantorel::testing::TemporaryDirectory;
using namespace std::chrono_literals;

// No trusted root, no proxy.
const net::ConnectionRules kDirect{{}, [](std::string_view) { return std::optional<std::string>(); }};

// Holds a handler's connection open until the test opens it, so that the
// server it belongs to can stop.
struct Gate {
    // Atomic because the test thread sets it while a handler reads it on a thread of its server.
    std::atomic<bool> open{false};
    // Polls every 10 ms until the gate opens or `longest` has passed. The bound matters when a
    // failed ASSERT leaves a test before it opens the gate: the handler still returns, and the
    // server can still stop.
    void wait_closed_for(std::chrono::milliseconds longest) const {
        // A steady clock keeps the wait the same length when the system's time of day is changed.
        const auto until = std::chrono::steady_clock::now() + longest;
        while (!open && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    }
};

TEST(FetchManifest, AnswersTheBodyOrNothingOn204) {
    const LoopbackServer ok(answer_with(200, R"({"version":"1.3.3"})", {{"Content-Type", "application/json"}}));
    // The result has two layers: the outer one says whether the fetch worked, the inner optional
    // whether there was a body. `value_or` below turns a missing body into a failed comparison
    // instead of a read of an empty optional.
    const auto body = fetch_manifest(ok.url() + "/latest.json", 15000ms, kDirect);
    ASSERT_TRUE(body.ok()) << body.error();
    EXPECT_EQ(body->value_or(""), R"({"version":"1.3.3"})");

    const LoopbackServer none(answer_with(204));
    const auto nothing = fetch_manifest(none.url() + "/latest.json", 15000ms, kDirect);
    // A 204 is a success without a value, not an error, so the two outcomes must stay apart here.
    ASSERT_TRUE(nothing.ok()) << nothing.error();
    EXPECT_FALSE(nothing->has_value());
}

TEST(FetchManifest, FollowsRedirects) {
    // The target has to exist before the redirecting server, whose Location header needs its URL.
    // The body is not JSON on purpose: the fetch hands back the bytes and leaves parsing to
    // others.
    const LoopbackServer target(answer_with(200, "manifest"));
    const LoopbackServer redirect(answer_with(302, "moved", {{"Location", target.url() + "/real.json"}}));
    const auto body = fetch_manifest(redirect.url() + "/latest.json", 15000ms, kDirect);
    ASSERT_TRUE(body.ok()) << body.error();
    EXPECT_EQ(body->value_or(""), "manifest");
    // Fatal, because the next line reads element 0 and must not run on an empty list.
    ASSERT_EQ(target.received().size(), 1u);
    EXPECT_EQ(target.received()[0].target, "/real.json");
}

TEST(FetchManifest, EveryOtherOutcomeIsNoValidManifest) {
    // The 404 and the 500 carry a body of valid JSON, so that the status alone decides their
    // refusal.
    const LoopbackServer missing(answer_with(404, "{}"));
    const LoopbackServer broken(answer_with(500, "{}"));
    // The relative Location leads back to this same server, which redirects again, so the chain
    // ends only when the client stops following it.
    const LoopbackServer loop(answer_with(302, "", {{"Location", "/again"}}));
    // One byte above the limit, the smallest body that has to be refused for its size.
    const LoopbackServer huge(answer_with(200, std::string(kManifestSizeLimit + 1, ' ')));
    std::string closed_port_url;
    {
        // The inner scope ends the server's life but keeps its URL, which leaves an address on
        // loopback where this server no longer listens.
        const LoopbackServer gone(answer_with(200));
        closed_port_url = gone.url();
    }
    // The path is appended to all of these, so the last one is fetched as "not a url/latest.json".
    // Refused status, endless redirect, size, dead port, foreign scheme and malformed URL all have
    // to end in the same `kNoValidManifest` text.
    for (const auto& url : {missing.url(), broken.url(), loop.url(), huge.url(), closed_port_url,
                            std::string("ftp://127.0.0.1/latest.json"), std::string("not a url")}) {
        const auto body = fetch_manifest(url + "/latest.json", 15000ms, kDirect);
        ASSERT_FALSE(body.ok()) << url;
        EXPECT_EQ(body.error(), kNoValidManifest) << url;
    }
}

TEST(FetchManifest, GivesUpAtTheTimeOut) {
    // Declared before the server, whose handler holds a reference to it. Locals are destroyed in
    // reverse order, so the gate outlives the server.
    Gate gate;
    const LoopbackServer slow([&](const httplib::Request&, httplib::Response& response) {
        // The handler holds its answer for up to 5 s. A fetch that ignored its 300 ms limit would
        // therefore take about 5 s and miss the 3 s bound below.
        gate.wait_closed_for(5000ms);
        response.body = "{}";
    });
    const auto start = std::chrono::steady_clock::now();
    const auto body = fetch_manifest(slow.url() + "/latest.json", 300ms, kDirect);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error(), kNoValidManifest);
    EXPECT_LT(took, 3000ms);
    // Releases the handler, so that stopping the server need not wait out the rest of the 5 s.
    gate.open = true;
}

TEST(FetchManifest, UsesTheProxyOfTheUrlsScheme) {
    const LoopbackServer proxy(answer_with(200, "via proxy"));
    net::ConnectionRules network = kDirect;
    // Stands in for the process environment, so the test neither reads nor changes the real one.
    // Just `HTTP_PROXY` has a value; other names answer that they are not set.
    network.environment = [&](std::string_view name) -> std::optional<std::string> {
        if (name == "HTTP_PROXY") return proxy.url();
        return std::nullopt;
    };
    // The `.invalid` domain is reserved and does not resolve, so an answer can come only through
    // the proxy.
    const auto body = fetch_manifest("http://release.invalid/latest.json", 15000ms, network);
    ASSERT_TRUE(body.ok()) << body.error();
    EXPECT_EQ(body->value_or(""), "via proxy");
    ASSERT_EQ(proxy.received().size(), 1u);
    // A proxy receives the whole URL as the request target, where an origin server would see just
    // `/latest.json`. This proves that the request was sent in proxy form.
    EXPECT_EQ(proxy.received()[0].target, "http://release.invalid/latest.json");
}

// The certificate is self-signed, so the same PEM text the server presents also serves as the root
// that vouches for it.
std::string certificate_file() {
    return read_text(std::filesystem::path(TEST_TLS_DATA) / "self_signed_cert.pem");
}

TEST(FetchManifest, TrustsOnlyTheGivenRoots) {
    auto tls = std::make_unique<httplib::SSLServer>(TEST_TLS_DATA "/self_signed_cert.pem",
                                                    TEST_TLS_DATA "/self_signed_key.pem");
    // Checked before the move below, after which `tls` no longer holds the server.
    ASSERT_TRUE(tls->is_valid());
    const LoopbackServer release_host(answer_with(200, "over tls"), std::move(tls), "https");
    const std::string pem = certificate_file();
    net::ConnectionRules trusting = kDirect;
    // The roots are given as a pointer and a length over the bytes of `pem`, which is why `pem` is
    // a named string that lives through the fetches.
    trusting.roots = {reinterpret_cast<const unsigned char*>(pem.data()), pem.size()};
    const auto body = fetch_manifest(release_host.url() + "/latest.json", 15000ms, trusting);
    ASSERT_TRUE(body.ok()) << body.error();
    EXPECT_EQ(body->value_or(""), "over tls");

    // Whatever this machine's own store holds, no given root means no trust.
    const auto untrusted = fetch_manifest(release_host.url() + "/latest.json", 15000ms, kDirect);
    ASSERT_FALSE(untrusted.ok());
    EXPECT_EQ(untrusted.error(), kNoValidManifest);
    // Still one, from the trusted fetch: the refused one fails in the TLS handshake, before any
    // HTTP request is sent.
    EXPECT_EQ(release_host.received().size(), 1u);
}

TEST(FetchManifest, NeverFollowsARedirectFromHttpsToHttp) {
    // This server would answer with a good 200, so following the redirect would show up as a
    // success and as a received request.
    const LoopbackServer plain(answer_with(200, "manifest in the clear"));
    auto tls = std::make_unique<httplib::SSLServer>(TEST_TLS_DATA "/self_signed_cert.pem",
                                                    TEST_TLS_DATA "/self_signed_key.pem");
    ASSERT_TRUE(tls->is_valid());
    const LoopbackServer release_host(answer_with(302, "", {{"Location", plain.url() + "/latest.json"}}),
                                      std::move(tls), "https");
    const std::string pem = certificate_file();
    net::ConnectionRules trusting = kDirect;
    trusting.roots = {reinterpret_cast<const unsigned char*>(pem.data()), pem.size()};

    const auto body = fetch_manifest(release_host.url() + "/latest.json", 15000ms, trusting);
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error(), kNoValidManifest);

    const TemporaryDirectory folder;
    // The same redirect through the other entry point. The three empty callbacks stand for
    // started, progress and finished, in the order `Recorder::sink` fills them. Unlike the
    // manifest fetch, the download names the reason in its error.
    const auto done = download_package(release_host.url() + "/p.tar.gz", folder.path() / "download", 1024, 1min,
                                       {[](auto) {}, [](auto) {}, [] {}}, trusting);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), "the release package could not be downloaded: a redirect from https to http was refused");
    EXPECT_TRUE(plain.received().empty());
    // One request from the manifest fetch and one from the download; both stopped at the 302.
    EXPECT_EQ(release_host.received().size(), 2u);
}

// Turns the download's callbacks into a list that a test can compare. The callbacks capture
// `this`, so a recorder must stay in place and alive until the download has returned.
struct Recorder {
    std::vector<std::string> events;
    // The sum of the chunk sizes, kept because `events` does not show how many chunks came.
    std::uint64_t bytes = 0;
    DownloadEvents sink() {
        return {[this](std::optional<std::uint64_t> length) {
                    events.push_back("Started " + (length ? std::to_string(*length) : std::string("-")));
                },
                [this](std::uint64_t chunk) {
                    // Neighbouring progress events become one entry, since the number of chunks
                    // depends on the network. A body in fifty chunks still gives Started,
                    // Progress, Finished, while a progress event after Finished would add an entry
                    // and be seen.
                    if (events.empty() || events.back() != "Progress") events.push_back("Progress");
                    bytes += chunk;
                },
                [this] { events.push_back("Finished"); }};
    }
};

TEST(DownloadPackage, StreamsToTheFileWithEventsInOrder) {
    // 3 * 1048576 + 17 = 3145745 bytes: too large to count on one read, and not a multiple of a
    // round buffer size, so a lost tail would show.
    const std::string package(3 * 1024 * 1024 + 17, 'p');
    const LoopbackServer server(answer_with(200, package));
    const TemporaryDirectory folder;
    Recorder recorder;
    const auto done = download_package(server.url() + "/p.tar.gz", folder.path() / "download", 64 << 20, 1min,
                                       recorder.sink(), kDirect);
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"Started " + std::to_string(package.size()), "Progress", "Finished"}));
    EXPECT_EQ(recorder.bytes, package.size());
    EXPECT_EQ(read_text(folder.path() / "download"), package);
}

TEST(DownloadPackage, WithoutALengthStartedCarriesNone) {
    const LoopbackServer server([](const httplib::Request&, httplib::Response& response) {
        // A chunked answer has no Content-Length, so the client cannot know the size when the body
        // starts.
        response.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
            sink.write("abc", 3);
            sink.done();
            return true;
        });
    });
    const TemporaryDirectory folder;
    Recorder recorder;
    ASSERT_TRUE(download_package(server.url(), folder.path() / "download", 1024, 1min, recorder.sink(), kDirect).ok());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"Started -", "Progress", "Finished"}));
    EXPECT_EQ(read_text(folder.path() / "download"), "abc");
}

TEST(DownloadPackage, FailuresRemoveTheFileAndNeverFinish) {
    Gate gate;
    const LoopbackServer missing(answer_with(404, "no such package"));
    // 2048 bytes with their length announced: the limit of 1024 is seen to be passed from the
    // header, before Started is reported.
    const LoopbackServer big(answer_with(200, std::string(2048, 'b')));
    const LoopbackServer unannounced_big([](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
            const std::string piece(700, 'b');
            // Three pieces of 700 bytes make 2100. With no length announced, Started comes first,
            // and the limit of 1024 is passed within the second piece, at 1400.
            for (int i = 0; i < 3; ++i) sink.write(piece.data(), piece.size());
            sink.done();
            return true;
        });
    });
    const LoopbackServer cut_short([](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(1000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset > 0) return false;  // drops the connection half-way
            // Half of the 1000 bytes announced. The provider is then called again with offset 500
            // and gives up. The temporary string lives until the end of this statement, long
            // enough for the write.
            sink.write(std::string(500, 'c').data(), 500);
            return true;
        });
    });
    const LoopbackServer stalls([&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(1000, "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset == 0) {
                sink.write("s", 1);
                return true;
            }
            // Holds the line silent after one byte. The 10 s cap lies above the 8 s bound checked
            // below, so the client has to end the stall itself.
            gate.wait_closed_for(10000ms);
            return false;
        });
    });
    net::ConnectionRules quick = kDirect;
    // With a minute allowed for the whole transfer, this shorter stall limit is what ends the
    // silent server in time.
    quick.stall_limit = 1s;
    // `started` tells failures known before the body (status, announced length, scheme) from those
    // that show up during it.
    const struct {
        std::string url;
        std::string error;
        bool started;
    } cases[] = {
        {missing.url(), "the release package could not be downloaded: the server answered with status 404", false},
        {big.url(), "the release package is larger than the limit of 1024 bytes", false},
        {unannounced_big.url(), "the release package is larger than the limit of 1024 bytes", true},
        {cut_short.url(), "the release package could not be downloaded: Transferred a partial file", true},
        {stalls.url(), "the release package could not be downloaded: Timeout was reached", true},
        {"ftp://127.0.0.1/p", "the release package could not be downloaded: not an http or https URL", false},
    };
    // All cases write to the same path. A file left by one would make the next fail with "File
    // exists", so the removal is tested twice over.
    const TemporaryDirectory folder;
    for (const auto& c : cases) {
        Recorder recorder;
        const auto start = std::chrono::steady_clock::now();
        const auto done = download_package(c.url + "/p.tar.gz", folder.path() / "download", 1024, 1min, recorder.sink(), quick);
        ASSERT_FALSE(done.ok()) << c.url;
        EXPECT_EQ(done.error(), c.error);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 8s) << c.url;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "download")) << c.url;
        EXPECT_EQ(!recorder.events.empty() && recorder.events.front().starts_with("Started"), c.started) << c.url;
        EXPECT_TRUE(recorder.events.empty() || recorder.events.back() != "Finished") << c.url;
    }
    gate.open = true;
}

TEST(DownloadPackage, EndsAtItsDeadlineHoweverSteadilyBytesArrive) {
    // A byte every 20 ms never trips the stall rule, and would take a minute.
    Gate gate;
    const LoopbackServer trickle([&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(3000, "application/octet-stream", [&](size_t, size_t, httplib::DataSink& sink) {
            // Looked at before each byte, so that opening the gate ends the transfer on the
            // server's side too.
            if (gate.open) return false;
            std::this_thread::sleep_for(20ms);
            return sink.write("t", 1);
        });
    });
    const TemporaryDirectory folder;
    Recorder recorder;
    // The size limit of 1 MiB is far above the 3000 bytes on offer, which leaves the 500 ms
    // deadline as the rule that ends this download.
    const auto done = download_package(trickle.url() + "/p.tar.gz", folder.path() / "download", 1024 * 1024, 500ms,
                                       recorder.sink(), kDirect);
    // Opened before the assertions, since a fatal one would return and leave the server trickling.
    gate.open = true;
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), "the release package could not be downloaded: the transfer did not finish within its time limit");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "download"));
    EXPECT_NE(recorder.events.back(), "Finished");
}

TEST(DownloadPackage, NeverWritesIntoAFileThatIsThere) {
    const LoopbackServer server(answer_with(200, "new"));
    const TemporaryDirectory folder;
    write_text(folder.path() / "download", "old");
    Recorder recorder;
    const auto done = download_package(server.url(), folder.path() / "download", 1024, 1min, recorder.sink(), kDirect);
    ASSERT_FALSE(done.ok());
    // The system's own text for an existing file, with its Linux error number. The old file must
    // also survive: removal on failure applies to a file that the download itself made.
    EXPECT_EQ(done.error(), "File exists (os error 17)");
    EXPECT_EQ(read_text(folder.path() / "download"), "old");
    // The refusal comes before Started, so a listener hears nothing of this attempt.
    EXPECT_TRUE(recorder.events.empty());
}

}  // namespace
}  // namespace vantorel::update
