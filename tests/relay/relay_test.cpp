// The relay against real HTTP servers on loopback: what the gateway receives,
// what the page gets back, and every way a call can fail.

#include "relay/relay.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "support/loopback_server.hpp"
#include "platform/posix/file_system.hpp"
#include "raw_server.hpp"
#include "support/temporary_directory.hpp"

namespace vantorel::relay {
namespace {

using vantorel::testing::answer_with;
using vantorel::testing::LoopbackServer;
using testing::RawServer;
using Headers = std::map<std::string, std::string>;

// Nothing from the test machine's environment may steer these calls.
const Environment no_environment = [](std::string_view) { return std::nullopt; };

// The static object lives until the program ends, so the reference stays valid for every Relay
// built on it. Its initialization is thread-safe, which matters because the concurrency test gets
// here from several threads at once.
const platform::FileSystem& file_system() {
    static const auto files = platform::posix::make_file_system();
    return *files;
}

// Builds a fresh Relay for each call, with its permitted hosts taken from the same gateway URL the
// arguments name. The temporaries last until the call has returned. Leaving out the environment
// means the real one of the process, so tests that must not depend on the machine pass
// no_environment.
Result<RelayUploadResponse> upload_asset(const UploadAssetArgs& args,
                                         const Environment& environment = process_environment()) {
    return Relay(file_system(), platform::RelayHosts(args.gateway_url), environment).upload_asset(args);
}

Result<RelayResponse> post_json(const PostJsonArgs& args, const Environment& environment = process_environment()) {
    return Relay(file_system(), platform::RelayHosts(args.gateway_url), environment).post_json(args);
}

// A private folder for one test, removed with everything in it when the test ends, also when a
// fatal assertion returns early.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "relay-test-XXXXXX").string();
        // mkdtemp replaces the six X characters in place and creates the folder, so the pattern
        // must be a writable string and is only a usable path afterwards.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path_); }

    std::string write(const std::string& name, const std::string& bytes) const {
        const auto file = path_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its path is returned. Binary mode keeps the bytes as given.
        std::ofstream(file, std::ios::binary) << bytes;
        return file.string();
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets a variable of the whole process for one scope and then puts back what was there. The
// optional tells a variable that was unset, which is removed again, from one that was set to an
// empty text, which is restored as empty.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer be valid after the variable changes.
        if (const char* old = std::getenv(name)) previous_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> previous_;
};

// The file name given here differs from the names on disk, so a test that sees "upload-name.png"
// in a header knows that the override was sent and not the name from the path.
UploadAssetArgs upload_args(std::string gateway, std::string path) {
    return {std::move(gateway), "tok-123", std::move(path), "upload-name.png", "image"};
}

PostJsonArgs post_args(std::string gateway, std::string path = "/api/v1/tasks",
                       std::string payload = R"({"workflow_key":"t2i"})") {
    return {std::move(gateway), "tok-123", std::move(path), std::move(payload)};
}

// Unlike the two helpers above, this one takes no environment: a GET in these tests never goes
// through a proxy of the test machine.
Result<RelayResponse> get_json(const GetJsonArgs& args) {
    return Relay(file_system(), platform::RelayHosts(args.gateway_url), no_environment).get_json(args);
}

// A port on which nothing listens: one a server had a moment ago.
int closed_port() { return LoopbackServer(answer_with(200)).port(); }

// Each case uploads one file and checks the request as the gateway saw it. The content type
// follows the extension whatever its case, and a name without one falls back to
// application/octet-stream.
TEST(RelayUpload, SendsTheListedHeadersAndTheFileBytesAndNothingElse) {
    struct Case {
        std::string file_name;
        std::string bytes;
        std::string content_type;
    };
    std::string large(3 * 1024 * 1024, '\0');
    // The pattern repeats every 251 bytes, a prime, so it does not line up with blocks whose size
    // is a power of two. A block that was lost, doubled or swapped on the way would therefore show
    // in the comparison.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
    const Case cases[] = {
        {"photo.png", std::string("\x89PNG\r\n\x1a\n\0\xff", 10), "image/png"},
        {"PHOTO.PNG", "capital extension", "image/png"},
        {"notes", "no extension", "application/octet-stream"},
        {"empty.mp3", "", "audio/mpeg"},
        // Above the size at which libcurl would ask for "100-continue".
        {"clip.MP4", large, "video/mp4"},
    };
    TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file_name);
        // A new gateway for each case keeps its record to the one request that the case sends.
        LoopbackServer gateway(answer_with(201, R"({"id":"as_1"})", {{"Content-Type", "application/json"}}));
        auto args = upload_args(gateway.url(), folder.write(c.file_name, c.bytes));
        args.file_name_override = "猫 的照片.png";
        args.asset_kind = "video";

        const auto answer = upload_asset(args, no_environment);

        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(answer->status, 201);
        EXPECT_EQ(answer->body, R"({"id":"as_1"})");
        EXPECT_EQ(answer->content_type, "application/json");
        // The size counts the bytes of the file that was sent, not those of the answer, and is 0
        // for the empty file.
        EXPECT_EQ(answer->size_bytes, c.bytes.size());
        const auto seen = gateway.received();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, "POST");
        EXPECT_EQ(seen[0].target, "/api/v1/assets");
        // The maps are compared whole, so a header that the HTTP library adds by itself, such as
        // Expect for the large file, fails the test just as a missing one does.
        EXPECT_EQ(seen[0].headers, (Headers{{"host", "127.0.0.1:" + std::to_string(gateway.port())},
                                            {"accept", "*/*"},
                                            {"authorization", "Bearer tok-123"},
                                            {"content-type", c.content_type},
                                            {"content-length", std::to_string(c.bytes.size())},
                                            {"x-file-name", "猫 的照片.png"},
                                            {"x-asset-kind", "video"}}));
        // Comparing inside EXPECT_TRUE keeps megabytes of binary data out of the failure message.
        EXPECT_TRUE(seen[0].body == c.bytes) << "body differs";
    }
}

// An empty file name and an asset kind of blanks must both arrive as a header with nothing after
// the colon. With an empty token the scheme and its trailing space remain. The raw peer is needed
// because these differences are visible only in the unparsed bytes.
TEST(RelayUpload, SendsBlankHeaderValuesAsEmptyRatherThanDroppingThem) {
    TemporaryFolder folder;
    // The explicit length of 0 ends the answer at once, so the client need not wait for the
    // connection to close.
    RawServer gateway("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n");
    const auto answer =
        upload_asset({gateway.url(), "", folder.write("a.png", "x"), "", " \t"}, no_environment);

    ASSERT_TRUE(answer.ok()) << answer.error();
    // Waits for the serving thread to finish, so it comes after the upload; asked for before any
    // client had connected, it would block.
    const auto& request = gateway.request();
    EXPECT_NE(request.find("\r\nX-File-Name:\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nX-Asset-Kind:\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nAuthorization: Bearer \r\n"), std::string::npos) << request;
}

// A pipe or device is refused at once: opening a pipe with no writer would
// wait forever, and a device may never end. Nothing is sent.
TEST(RelayUpload, RefusesAPipeOrDeviceAtOnceAndSendsNothing) {
    TemporaryFolder folder;
    const auto path = (folder.path() / "stream.wav").string();
    // Nobody opens the other end of this pipe, so a relay that simply opened the path for reading
    // would hang the test here instead of failing it.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    LoopbackServer gateway(answer_with(201));

    for (const std::string& file : {path, std::string("/dev/zero")}) {
        const auto answer = upload_asset(upload_args(gateway.url(), file), no_environment);
        ASSERT_FALSE(answer.ok()) << file;
        EXPECT_EQ(answer.error(), "not a regular file (a pipe, socket or device cannot be read): " + file);
    }
    EXPECT_TRUE(gateway.received().empty());
}

TEST(RelayPostJson, SendsThePayloadUnchangedWithTheTwoHeaders) {
    LoopbackServer gateway(answer_with(200, "{}"));
    // Odd spacing, a line break and non-ASCII text make sure that parsing the JSON and writing it
    // out again would change the bytes and be noticed.
    const std::string payload = "{ \"workflow_key\" :\"t2i\",\n \"params\":{\"prompt\":\"一只猫\"} }";

    const auto answer = post_json(post_args(gateway.url(), "/api/v1/tasks", payload), no_environment);

    ASSERT_TRUE(answer.ok()) << answer.error();
    const auto seen = gateway.received();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, payload);
    // The length is in bytes, not characters: the three Chinese characters of the prompt count as
    // nine. As with uploads, the whole map is compared, so there is no room for an extra header.
    EXPECT_EQ(seen[0].headers, (Headers{{"host", "127.0.0.1:" + std::to_string(gateway.port())},
                                        {"accept", "*/*"},
                                        {"authorization", "Bearer tok-123"},
                                        {"content-type", "application/json"},
                                        {"content-length", std::to_string(payload.size())}}));
}

// Checks the joined address as the request target that really arrives, for slashes on either side,
// on neither and after a base path. The last case keeps /gateway and puts a single slash after it.
TEST(RelayPostJson, JoinsDoubledSlashesIntoOne) {
    struct Case {
        std::string base_suffix, path, target;
    };
    const Case cases[] = {
        {"//", "//api/v1/tasks", "/api/v1/tasks"},
        {"", "api/v1/tasks", "/api/v1/tasks"},
        {"/gateway///", "/api/v1/tasks", "/gateway/api/v1/tasks"},
    };
    for (const auto& c : cases) {
        LoopbackServer gateway(answer_with(200));
        ASSERT_TRUE(post_json(post_args(gateway.url() + c.base_suffix, c.path), no_environment).ok());
        EXPECT_EQ(gateway.received().at(0).target, c.target) << c.base_suffix << " + " << c.path;
    }
    // Uploads take no path from the caller, but the slashes at the end of the gateway URL still
    // have to be trimmed before the fixed path is added.
    TemporaryFolder folder;
    LoopbackServer gateway(answer_with(201));
    ASSERT_TRUE(upload_asset(upload_args(gateway.url() + "//", folder.write("a.png", "x")), no_environment).ok());
    EXPECT_EQ(gateway.received().at(0).target, "/api/v1/assets");
}

TEST(RelayGetJson, SendsAGetWithTheTokenAndNoBodyAndFollowsRedirectsWithinTheGateway) {
    auto server = std::make_unique<httplib::Server>();
    // This route answers the first request itself, so the gateway's record starts with the request
    // made after the redirect.
    server->Get("/api/v1/tasks", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", "/api/v2/tasks");
    });
    LoopbackServer gateway(answer_with(200, "[]", {{"Content-Type", "application/json"}}), std::move(server));

    const auto answer = get_json({gateway.url(), "tok-123", "/api/v1/tasks"});

    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "[]");
    const auto seen = gateway.received();
    // One entry, for the second address, shows that the redirect was followed. The token is still
    // there because the target lies on the same gateway, and no length is announced for a body
    // that does not exist.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/api/v2/tasks");
    EXPECT_EQ(seen[0].body, "");
    EXPECT_EQ(seen[0].headers.at("authorization"), "Bearer tok-123");
    EXPECT_EQ(seen[0].headers.count("content-length"), 0u);

    // With no listener on the port the connection is refused, and a GET reports this with the same
    // opening words as a POST.
    const auto refused = get_json({"http://127.0.0.1:" + std::to_string(closed_port()), "t", "/api/v1/tasks"});
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("error sending request for url (")) << refused.error();
}

// An answer as it goes on the wire, with its Content-Length.
std::string wire_answer(const std::string& status_line, const std::string& headers, const std::string& body) {
    // The length line follows the given headers directly, so each of them must bring its own line
    // break; an empty text adds none. The length is computed from the body, which keeps the answer
    // complete by construction.
    return "HTTP/1.1 " + status_line + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Error statuses are answers, not failures: the call succeeds and hands over status, content type
// and body. Every case goes through both a POST and an upload, which must treat the same bytes
// alike.
TEST(RelayAnswer, IsReportedWhateverTheStatusWithTextAndContentTypeRules) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string wire;
        int status;
        std::string content_type;
        std::string body;
    };
    // In the invalid UTF-8 case, FF gives one mark, C3 gives one because "(" cannot continue it,
    // "(" itself is kept, and the cut-off E4 B8 at the end gives one more. When Content-Type is
    // repeated the first decides, even if it is unusable and the second would be fine.
    const Case cases[] = {
        {"created", wire_answer("201 Created", "Content-Type: application/json\r\n", R"({"id":1})"), 201,
         "application/json", R"({"id":1})"},
        {"unauthorized", wire_answer("401 Unauthorized", "Content-Type: application/json\r\n", R"({"detail":"x"})"),
         401, "application/json", R"({"detail":"x"})"},
        {"server error without content type", wire_answer("503 Service Unavailable", "", "busy"), 503, "", "busy"},
        {"redirect without location", wire_answer("302 Found", "", ""), 302, "", ""},
        {"interim answer skipped",
         "HTTP/1.1 100 Continue\r\nContent-Type: text/early\r\n\r\n" +
             wire_answer("200 OK", "Content-Type: text/final\r\n", "done"),
         200, "text/final", "done"},
        {"non-ascii content type", wire_answer("200 OK", "Content-Type: text/plain; name=\"\xC3\xA9\"\r\n", "kept"), 200,
         "", "kept"},
        {"tab inside content type", wire_answer("200 OK", "Content-Type: text/plain;\tcharset=utf-8\r\n", ""), 200,
         "text/plain;\tcharset=utf-8", ""},
        {"surrounding blanks trimmed", wire_answer("200 OK", "content-type:  \ttext/html \t\r\n", ""), 200,
         "text/html", ""},
        {"first content type wins",
         wire_answer("200 OK", "Content-Type: text/html\r\nContent-Type: text/\xC3\xA9\r\n", ""), 200, "text/html",
         ""},
        {"first content type not visible",
         wire_answer("200 OK", "Content-Type: text/\xC3\xA9\r\nContent-Type: text/html\r\n", ""), 200, "", ""},
        {"invalid utf-8", wire_answer("200 OK", "", "ok \xFF\xC3(\xE4\xB8"), 200, "", "ok " + fffd + fffd + "(" + fffd},
    };
    TemporaryFolder folder;
    const auto file = folder.write("a.png", "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each raw server takes a single connection, so the POST and the upload need one each.
        RawServer post_gateway(c.wire);
        RawServer upload_gateway(c.wire);

        const auto posted = post_json(post_args(post_gateway.url()), no_environment);
        ASSERT_TRUE(posted.ok()) << posted.error();
        EXPECT_EQ(posted->status, c.status);
        EXPECT_EQ(posted->content_type, c.content_type);
        EXPECT_EQ(posted->body, c.body);

        const auto uploaded = upload_asset(upload_args(upload_gateway.url(), file), no_environment);
        ASSERT_TRUE(uploaded.ok()) << uploaded.error();
        EXPECT_EQ(uploaded->status, c.status);
        EXPECT_EQ(uploaded->content_type, c.content_type);
        EXPECT_EQ(uploaded->body, c.body);
        EXPECT_EQ(uploaded->size_bytes, 1u);
    }
}

// The words of the error tell how far the call got. Once the head has arrived, a body with 3 of
// its 10 announced bytes is a decoding error; without a readable head, the request itself counts
// as failed. Either way the full URL follows.
TEST(RelayAnswer, IncompleteOrUnreadableAnswersFailWithTheUrl) {
    struct Case {
        const char* name;
        std::string wire;
        std::string failure;
    };
    const Case cases[] = {
        {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", "error decoding response body"},
        {"connection closed before any answer", "", "error sending request"},
        {"not http", "SSH-2.0-OpenSSH_9.2\r\n\r\n", "error sending request"},
    };
    for (const auto& c : cases) {
        RawServer gateway(c.wire);
        const auto answer = post_json(post_args(gateway.url()), no_environment);
        ASSERT_FALSE(answer.ok()) << c.name;
        EXPECT_EQ(answer.error(), c.failure + " for url (" + gateway.url() + "/api/v1/tasks)") << c.name;
    }
}

// Requests that cannot be built at all share one short error without a URL, and fail before
// anything goes on the wire.
TEST(RelayFailure, UnsendableRequestsAreBuilderErrorsAndSendNothing) {
    LoopbackServer gateway(answer_with(200));
    const std::string live = gateway.url();
    struct Case {
        const char* name;
        PostJsonArgs args;
    };
    // Six cases have an address that cannot be used, such as port 99999, which is above 65535. The
    // last two have a good address but a token that would break the header: a line break in it
    // would start a header line of its own. The explicit length of 6 keeps the zero byte inside
    // the string.
    const Case cases[] = {
        {"empty base", post_args("")},
        {"no scheme", post_args("127.0.0.1:8787")},
        {"not a url", post_args("not a url")},
        {"other scheme", post_args("ftp://127.0.0.1:21")},
        {"no host", post_args("http://:8080")},
        {"port out of range", post_args("http://127.0.0.1:99999")},
        {"line break in token", {live, "tok\r\nX-Injected: 1", "/api/v1/tasks", "{}"}},
        {"control character in token", {live, std::string("tok\0en", 6), "/api/v1/tasks", "{}"}},
    };
    for (const auto& c : cases) {
        const auto answer = post_json(c.args, no_environment);
        ASSERT_FALSE(answer.ok()) << c.name;
        EXPECT_EQ(answer.error(), "builder error") << c.name;
    }
    TemporaryFolder folder;
    auto args = upload_args(live, folder.write("a.png", "x"));
    // The file name travels as a header value, so a line break in it is refused just as one in the
    // token is.
    args.file_name_override = "a\nb.png";
    const auto upload = upload_asset(args, no_environment);
    ASSERT_FALSE(upload.ok());
    EXPECT_EQ(upload.error(), "builder error");
    // The two token cases and the upload name this live gateway, so its empty record shows that
    // they were stopped before sending.
    EXPECT_TRUE(gateway.received().empty());
}

// The file is looked at before the address. With both a missing file and an unusable URL, the
// caller gets the system's text about the file and not "builder error".
TEST(RelayFailure, UnreadableFilesAnswerTheSystemTextBeforeAnythingElse) {
    TemporaryFolder folder;
    LoopbackServer gateway(answer_with(201));
    struct Case {
        const char* name;
        std::string gateway;
        std::string path;
        std::string expected;
    };
    // An empty path is reported like a missing file, with error 2, while a folder has an error of
    // its own, 21. These are the Linux texts and numbers for ENOENT and EISDIR.
    const Case cases[] = {
        {"missing file", gateway.url(), (folder.path() / "missing.png").string(),
         "No such file or directory (os error 2)"},
        {"empty path", gateway.url(), "", "No such file or directory (os error 2)"},
        {"folder", gateway.url(), folder.path().string(), "Is a directory (os error 21)"},
        {"missing file and bad url", "not a url", (folder.path() / "missing.png").string(),
         "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        const auto answer = upload_asset(upload_args(c.gateway, c.path), no_environment);
        ASSERT_FALSE(answer.ok()) << c.name;
        EXPECT_EQ(answer.error(), c.expected) << c.name;
    }
    EXPECT_TRUE(gateway.received().empty());
}

TEST(RelayFailure, RefusedConnectionNamesTheUrl) {
    const std::string base = "http://127.0.0.1:" + std::to_string(closed_port());
    // The base ends in a slash and the path begins with one, yet the expected error has a single
    // slash: it names the joined URL that was tried, not the pieces that were passed in.
    const auto posted = post_json(post_args(base + "/", "/api/v1/tasks"), no_environment);
    ASSERT_FALSE(posted.ok());
    EXPECT_EQ(posted.error(), "error sending request for url (" + base + "/api/v1/tasks)");

    TemporaryFolder folder;
    const auto uploaded = upload_asset(upload_args(base, folder.write("a.png", "x")), no_environment);
    ASSERT_FALSE(uploaded.ok());
    EXPECT_EQ(uploaded.error(), "error sending request for url (" + base + "/api/v1/assets)");
}

// The server's certificate is signed by itself, so no trusted root vouches for it and the TLS
// handshake must fail. The caller sees the same text as for a refused connection.
TEST(RelayFailure, RefusesACertificateOutsideTheCompiledInRoots) {
    auto tls = std::make_unique<httplib::SSLServer>(TEST_TLS_DATA "/self_signed_cert.pem",
                                                    TEST_TLS_DATA "/self_signed_key.pem");
    // Makes sure that certificate and key were loaded; otherwise the call below could fail for the
    // wrong reason and the test would still pass.
    ASSERT_TRUE(tls->is_valid());
    LoopbackServer gateway(answer_with(200), std::move(tls), "https");

    const auto answer = post_json(post_args(gateway.url()), no_environment);

    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "error sending request for url (" + gateway.url() + "/api/v1/tasks)");
    // The handshake comes before the request, so neither the token nor the payload has reached the
    // server.
    EXPECT_TRUE(gateway.received().empty());
}

// A file that changes length while it is sent must fail the call rather than
// reach the gateway cut short or with a tail the length did not announce.
TEST(RelayFailure, FileChangingSizeDuringUploadFailsTheCall) {
    constexpr std::uintmax_t size = 64 * 1024 * 1024;  // far more than the socket buffers hold
    struct Case {
        const char* name;
        std::uintmax_t new_size;
    };
    // Growth by a single byte is enough to count as a change; the other case cuts the file from 64
    // MiB to 1 MiB.
    const Case cases[] = {{"shrinks", 1024 * 1024}, {"grows", size + 1}};
    for (const auto& c : cases) {
        TemporaryFolder folder;
        const auto path = folder.write("clip.mp4", "");
        // Extending the empty file sets its length without writing 64 MiB from here; the added
        // part reads as zeros.
        std::filesystem::resize_file(path, size);
        httplib::Server* raw = nullptr;
        auto server = std::make_unique<httplib::Server>();
        // The plain pointer is used to add the route to the server that the unique_ptr owns. The
        // handler holds references to path and c, which is fine because the gateway is declared
        // after them and is therefore destroyed first.
        raw = server.get();
        raw->Post("/api/v1/assets", [&](const httplib::Request&, httplib::Response& response,
                                         const httplib::ContentReader& read) {
            bool changed = false;
            // The first piece of the body to arrive triggers the change, so the upload is
            // certainly under way, and most of the file has yet to be read. The flag keeps later
            // pieces from resizing it again. Returning true goes on reading.
            read([&](const char*, std::size_t) {
                if (!changed) std::filesystem::resize_file(path, c.new_size);
                changed = true;
                return true;
            });
            response.status = 201;
        });
        LoopbackServer gateway(answer_with(500), std::move(server));

        const auto answer = upload_asset(upload_args(gateway.url(), path), no_environment);

        ASSERT_FALSE(answer.ok()) << c.name;
        // Even though the route would answer 201, the call must fail, with words of its own that
        // set a broken transfer apart from a failed connection or an unreadable answer.
        EXPECT_EQ(answer.error(), "request or response body error for url (" + gateway.url() + "/api/v1/assets)")
            << c.name;
    }
}

// After 301, 302 and 303 the upload goes on as a GET without its body; after 307 and 308 the same
// POST is sent again with the file. In all five cases the final answer is the one the caller gets.
TEST(RelayRedirect, RepeatsOrDowngradesThePostAsTheStatusSays) {
    struct Case {
        int status;
        std::string method;
        bool body_resent;
    };
    const Case cases[] = {
        {301, "GET", false}, {302, "GET", false}, {303, "GET", false}, {307, "POST", true}, {308, "POST", true},
    };
    TemporaryFolder folder;
    const auto file = folder.write("a.png", "file bytes");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        auto server = std::make_unique<httplib::Server>();
        server->Post("/api/v1/assets", [&](const httplib::Request&, httplib::Response& response) {
            // The target is relative, so it has to be resolved against the gateway's address, and
            // its query must survive.
            response.status = c.status;
            response.set_header("Location", "/stored?x=1");
        });
        LoopbackServer gateway(answer_with(201, "stored", {{"Content-Type", "text/plain"}}), std::move(server));

        const auto answer = upload_asset(upload_args(gateway.url(), file), no_environment);

        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(answer->status, 201);
        EXPECT_EQ(answer->body, "stored");
        EXPECT_EQ(answer->content_type, "text/plain");
        const auto seen = gateway.received();  // the redirect itself is served by its own route
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].target, "/stored?x=1");
        EXPECT_EQ(seen[0].method, c.method);
        EXPECT_EQ(seen[0].body, c.body_resent ? "file bytes" : "");
        // The content type describes the body and goes away with it. The token and the file name
        // stay in both forms, since the target is still on the same origin.
        EXPECT_EQ(seen[0].headers.count("content-type"), c.body_resent ? 1u : 0u);
        EXPECT_EQ(seen[0].headers.at("authorization"), "Bearer tok-123");
        EXPECT_EQ(seen[0].headers.at("x-file-name"), "upload-name.png");
    }
}

// The other server has the same host but a different port, which already makes it another origin.
// The redirect may be followed because 303 turns the POST into a GET without a body, but the token
// must not go along.
TEST(RelayRedirect, DropsTheTokenWhenLeavingTheGatewaysOrigin) {
    LoopbackServer elsewhere(answer_with(200, "elsewhere"));
    auto server = std::make_unique<httplib::Server>();
    server->Post("/api/v1/tasks", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 303;
        response.set_header("Location", elsewhere.url() + "/landing");
    });
    LoopbackServer gateway(answer_with(500), std::move(server));

    const auto answer = post_json(post_args(gateway.url()), no_environment);

    ASSERT_TRUE(answer.ok()) << answer.error();
    // The text comes from the second server, so the redirect was followed and the missing token is
    // not just the result of a call that stopped early.
    EXPECT_EQ(answer->body, "elsewhere");
    const auto seen = elsewhere.received();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].headers.count("authorization"), 0u);
    EXPECT_EQ(seen[0].body, "");
}

// 307 and 308 would repeat the POST with its payload, so here a foreign origin ends the call
// instead of only costing the token. The error names the gateway's URL, not the target, and the
// other server sees no request.
TEST(RelayRedirect, NeverCarriesTheBodyToAnOriginTheRelayMayNotReach) {
    for (const int status : {307, 308}) {
        SCOPED_TRACE(status);
        LoopbackServer elsewhere(answer_with(200, "elsewhere"));
        auto server = std::make_unique<httplib::Server>();
        server->Post("/api/v1/tasks", [&](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_header("Location", elsewhere.url() + "/landing");
        });
        LoopbackServer gateway(answer_with(500), std::move(server));

        const auto answer = post_json(post_args(gateway.url()), no_environment);

        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), "error following redirect for url (" + gateway.url() + "/api/v1/tasks)");
        EXPECT_TRUE(elsewhere.received().empty());
    }
}

TEST(RelayRedirect, NeverFollowsHttpsDownToHttp) {
    const std::string pem = vantorel::testing::read_text(TEST_TLS_DATA "/self_signed_cert.pem");
    // These rules trust the test certificate as a root, so the handshake succeeds and the redirect
    // is really reached. Without them the call would already stop at "error sending request" and
    // say nothing about redirects.
    net::ConnectionRules trusting{{reinterpret_cast<const unsigned char*>(pem.data()), pem.size()}, no_environment};
    // 302 and 303 are in the list although they drop the body: a step from HTTPS to HTTP is
    // refused for them as well, unlike a change of origin between two plain HTTP servers.
    for (const int status : {302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        LoopbackServer plain(answer_with(200, "in the clear"));
        auto tls = std::make_unique<httplib::SSLServer>(TEST_TLS_DATA "/self_signed_cert.pem",
                                                        TEST_TLS_DATA "/self_signed_key.pem");
        ASSERT_TRUE(tls->is_valid());
        LoopbackServer gateway(answer_with(status, "", {{"Location", plain.url() + "/api/v1/tasks"}}), std::move(tls),
                               "https");
        const platform::RelayHosts hosts(gateway.url());

        // Builds the Relay by hand, because the helper above accepts only an environment and not a
        // full set of connection rules.
        const auto answer = Relay(file_system(), hosts, trusting).post_json(post_args(gateway.url()));

        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), "error following redirect for url (" + gateway.url() + "/api/v1/tasks)");
        // One request at the gateway and none at the plain server place the stop exactly between
        // the redirect and its target.
        EXPECT_EQ(gateway.received().size(), 1u);
        EXPECT_TRUE(plain.received().empty());
    }
}

TEST(RelayRedirect, FollowsTenAndFailsOnTheEleventhOrAnUnsendableTarget) {
    // /api/v1/tasks -> /hop/1 -> ... -> /hop/<redirects>, which answers.
    const auto chain = [](int redirects) {
        // The count is captured by value because this inner function is returned and outlives the
        // call that made it.
        return [redirects](const httplib::Request& request, httplib::Response& response) {
            // Skips the five characters of "/hop/", so "/hop/7" gives 7; the starting path counts
            // as 0. Each stop below the limit points to the next number.
            const int at = request.path == "/api/v1/tasks" ? 0 : std::stoi(request.path.substr(5));
            if (at == redirects) {
                response.status = 200;
                response.body = "end of chain";
            } else {
                // 308 repeats the request as it was, so the chain depends only on the number of
                // steps and not on a change of method.
                response.status = 308;
                response.set_header("Location", "/hop/" + std::to_string(at + 1));
            }
        };
    };
    {
        LoopbackServer gateway(chain(10));
        const auto answer = post_json(post_args(gateway.url()), no_environment);
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(answer->body, "end of chain");
        // Eleven requests are the first one and the ten redirects that were followed.
        EXPECT_EQ(gateway.received().size(), 11u);
    }
    {
        // Now /hop/10 points on to /hop/11. That is the eleventh redirect, so the call fails
        // although an answer is waiting one step further.
        LoopbackServer gateway(chain(11));
        const auto answer = post_json(post_args(gateway.url()), no_environment);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), "error following redirect for url (" + gateway.url() + "/api/v1/tasks)");
    }
    {
        // A target with another scheme fails at the first step, with the same text as a chain that
        // is too long.
        LoopbackServer gateway(answer_with(302, "", {{"Location", "ftp://127.0.0.1/file"}}));
        const auto answer = post_json(post_args(gateway.url()), no_environment);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), "error following redirect for url (" + gateway.url() + "/api/v1/tasks)");
    }
}

// Which server answers shows which way the call went: the proxy says "proxied" and the gateway
// "direct". Both kinds of call are tried, since each has to honour the same variables.
TEST(RelayProxy, IsTakenFromTheGivenEnvironmentOnly) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> variables;  // "<proxy>" stands for the proxy's URL
        bool via_proxy;
    };
    // Names count in capitals and in small letters, and a proxy may be given as a bare host and
    // port. The HTTPS variable has no effect on these plain HTTP calls, and an exception list
    // matters only if it covers the gateway's host.
    const Case cases[] = {
        {"HTTP_PROXY", {{"HTTP_PROXY", "<proxy>"}}, true},
        {"http_proxy", {{"http_proxy", "<proxy>"}}, true},
        {"ALL_PROXY", {{"ALL_PROXY", "<proxy>"}}, true},
        {"proxy without scheme", {{"all_proxy", "<bare proxy>"}}, true},
        {"HTTPS_PROXY only applies to https", {{"HTTPS_PROXY", "<proxy>"}}, false},
        {"NO_PROXY bypasses", {{"HTTP_PROXY", "<proxy>"}, {"NO_PROXY", "localhost,127.0.0.1"}}, false},
        {"no_proxy bypasses", {{"http_proxy", "<proxy>"}, {"no_proxy", "*"}}, false},
        {"NO_PROXY for another host", {{"HTTP_PROXY", "<proxy>"}, {"NO_PROXY", "gw.example"}}, true},
    };
    TemporaryFolder folder;
    const auto file = folder.write("a.png", "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer gateway(answer_with(200, "direct"));
        LoopbackServer proxy(answer_with(200, "proxied"));
        // std::less<> lets find() take the string_view of the lookup below directly, without
        // building a string first.
        std::map<std::string, std::string, std::less<>> variables;
        for (const auto& [name, value] : c.variables) {
            // The proxy's port is known only now, so the placeholders of the table are filled in
            // here; any other value, such as a NO_PROXY list, is taken as it is.
            variables[name] = value == "<proxy>"        ? proxy.url()
                              : value == "<bare proxy>" ? "127.0.0.1:" + std::to_string(proxy.port())
                                                        : value;
        }
        const Environment environment = [&](std::string_view name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            if (found == variables.end()) return std::nullopt;
            return found->second;
        };

        const auto posted = post_json(post_args(gateway.url()), environment);
        const auto uploaded = upload_asset(upload_args(gateway.url(), file), environment);

        ASSERT_TRUE(posted.ok()) << posted.error();
        ASSERT_TRUE(uploaded.ok()) << uploaded.error();
        const std::string expected = c.via_proxy ? "proxied" : "direct";
        EXPECT_EQ(posted->body, expected);
        EXPECT_EQ(uploaded->body, expected);
        if (c.via_proxy) {
            const auto seen = proxy.received();
            // Both calls must have passed through the proxy, in the order they were made.
            ASSERT_EQ(seen.size(), 2u);
            // A proxy for plain HTTP receives the complete URL as the request target, where a
            // direct call sends only the path. This is how it learns which server is meant.
            EXPECT_EQ(seen[0].target, gateway.url() + "/api/v1/tasks");
            EXPECT_EQ(seen[1].target, gateway.url() + "/api/v1/assets");
            EXPECT_EQ(seen[1].body, "x");
            EXPECT_TRUE(gateway.received().empty());
        } else {
            EXPECT_TRUE(proxy.received().empty());
        }
    }
}

TEST(RelayProxy, IgnoresTheProcessEnvironmentWhenGivenAnother) {
    LoopbackServer gateway(answer_with(200, "direct"));
    LoopbackServer proxy(answer_with(200, "proxied"));
    // All three variables name the proxy, so the result does not depend on which spelling is read
    // first. The old values come back when these objects go out of scope, also after a failed
    // assertion.
    const ScopedVariable lower("http_proxy", proxy.url());
    const ScopedVariable upper("HTTP_PROXY", proxy.url());
    const ScopedVariable all("ALL_PROXY", proxy.url());

    // The process environment already points to the proxy here, so "direct" can only mean that the
    // given environment was used in its place.
    const auto isolated = post_json(post_args(gateway.url()), no_environment);
    ASSERT_TRUE(isolated.ok()) << isolated.error();
    EXPECT_EQ(isolated->body, "direct");

    // By default the relay reads the process environment.
    const auto from_process = post_json(post_args(gateway.url()));
    ASSERT_TRUE(from_process.ok()) << from_process.error();
    EXPECT_EQ(from_process->body, "proxied");
}

TEST(RelayConcurrency, SimultaneousCallsEachGetTheirOwnAnswer) {
    // Each caller sends its own number and must get the same one back, so an answer or a payload
    // mixed up between calls shows as a wrong echo.
    LoopbackServer gateway([](const httplib::Request& request, httplib::Response& response) {
        response.status = 200;
        response.body = "echo:" + request.body;
    });
    constexpr int calls = 8;
    std::vector<std::string> bodies(calls);
    {
        // The vector of texts has its full size already and each thread writes only its own
        // element, so no lock is needed. Leaving the block joins all threads before the texts are
        // compared.
        std::vector<std::jthread> threads;
        for (int i = 0; i < calls; ++i) {
            threads.emplace_back([&, i] {
                const auto answer = post_json(post_args(gateway.url(), "/api/v1/tasks", std::to_string(i)),
                                              no_environment);
                // A failed call leaves its error text here, so the comparison below shows the
                // reason and not just an empty string.
                bodies[i] = answer.ok() ? answer->body : answer.error();
            });
        }
    }
    for (int i = 0; i < calls; ++i) EXPECT_EQ(bodies[i], "echo:" + std::to_string(i));
}

}  // namespace
}  // namespace vantorel::relay
