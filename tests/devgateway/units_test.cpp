// Pure pieces: command line, encoders, program runner, fault patterns,
// parameter checks against the workflow list, request heads and compressed
// bodies.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "faults.hpp"
#include "harness.hpp"
#include "inflate.hpp"
#include "media.hpp"
#include "options.hpp"
#include "request_head.hpp"
#include "util.hpp"
#include "workflows.hpp"

namespace devgw {
namespace {

// Checks the pure helpers with fixed inputs and exact expected results, mostly as tables in which
// one row is one case and its name or input is printed on failure. Where a result is dereferenced
// or indexed afterwards, an ASSERT usually stops the test first, while EXPECT lets the remaining
// rows run. Limits are tested from both sides where it matters, with a value that just fits and
// one that is just over. The tests share no state, and those that touch the disk work in a
// randomly named directory which they remove at the end.
std::uint32_t be32(const std::string& s, std::size_t at) {
    // Each byte goes through unsigned char first, because plain char may be signed and a byte such
    // as 0x89 would otherwise widen to a negative number and set all the higher bits.
    return (std::uint32_t(static_cast<unsigned char>(s[at])) << 24) |
           (std::uint32_t(static_cast<unsigned char>(s[at + 1])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(s[at + 2])) << 8) | static_cast<unsigned char>(s[at + 3]);
}

TEST(Options, DefaultsAndOverrides) {
    auto plain = parse_args({});
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->settings.host, "127.0.0.1");
    EXPECT_EQ(plain->settings.port, 8787);
    EXPECT_EQ(plain->settings.allowed_origins,
              (std::vector<std::string>{"app://localhost", "http://127.0.0.1:1420"}));
    EXPECT_TRUE(plain->settings.admin_token.empty());

    // The two --allow-origin values replace the default list instead of extending it, and they
    // keep their order. The coupon argument is split at the equals sign and its code is stored in
    // upper case, so "ab-1=30" is found under "AB-1" with the value 30.
    auto custom = parse_args({"--listen", "127.0.0.1:9000", "--time-scale", "0.02", "--admin-token", "t",
                              "--allow-origin", "http://a", "--allow-origin", "http://b", "--coupon", "ab-1=30"});
    ASSERT_TRUE(custom.ok()) << custom.error().detail;
    EXPECT_EQ(custom->settings.port, 9000);
    EXPECT_DOUBLE_EQ(custom->settings.time_scale, 0.02);
    EXPECT_EQ(custom->settings.allowed_origins, (std::vector<std::string>{"http://a", "http://b"}));
    EXPECT_EQ(custom->settings.coupons.at("AB-1"), 30);
    EXPECT_EQ(plain->settings.max_connections, 256);
    EXPECT_EQ(parse_args({"--max-connections", "16"})->settings.max_connections, 16);
}

TEST(Options, RejectsBadInput) {
    // Every row must fail on its own, so each holds just one bad option. Port 99999 is numeric but
    // above 65535, and --data fails because its value is absent. The first argument labels a
    // failure, so a row must not be empty.
    const std::vector<std::vector<std::string>> cases = {
        {"--listen", "0.0.0.0:8787"},  // outside loopback without --allow-remote
        {"--listen", "8787"},
        {"--listen", "127.0.0.1:99999"},
        {"--time-scale", "fast"},
        {"--time-scale", "-1"},
        {"--workers", "0"},
        {"--max-connections", "0"},
        {"--data"},
        {"--unknown"},
    };
    for (const auto& args : cases) EXPECT_FALSE(parse_args(args).ok()) << args[0];
    // The address refused in the first row passes once the flag is added, which shows that the
    // refusal was about reach and not about the syntax of the address.
    EXPECT_TRUE(parse_args({"--listen", "0.0.0.0:8787", "--allow-remote"}).ok());
}

TEST(Media, PngHasRequestedSizeAndIsDeterministic) {
    const std::string png = encode_png(33, 17, 42);
    // 33 bytes is the 8-byte signature plus the whole IHDR chunk: 4 for the length, 4 for the
    // type, 13 of data and 4 for the checksum. Passing this keeps the reads below, up to offset
    // 23, inside the string.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // IHDR data starts at 16, after the signature (0 to 7), the chunk length (8 to 11) and the
    // chunk type (12 to 15). Width comes first and height follows at 20, both big-endian.
    EXPECT_EQ(be32(png, 16), 33u);
    EXPECT_EQ(be32(png, 20), 17u);
    // The same three arguments must give identical bytes, and changing only the last one from 42
    // to 43 must change them.
    EXPECT_EQ(png, encode_png(33, 17, 42));
    EXPECT_NE(png, encode_png(33, 17, 43));
}

TEST(Media, WavHeaderMatchesData) {
    const std::string wav = encode_wav(0.5, 7);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // Bytes 4 to 7 hold the RIFF chunk size, so the format name starts at 8.
    EXPECT_EQ(wav.substr(8, 4), "WAVE");
    EXPECT_EQ(wav.size(), 44u + 22050u);  // half a second of 16-bit mono at 22050 Hz
}

TEST(Media, ProgramsRunWithoutAShell) {
    // The random part keeps parallel or repeated runs from meeting in one directory, where a
    // leftover marker would spoil the check below.
    const auto dir = std::filesystem::temp_directory_path() / ("devgw-unit-" + random_id());
    std::filesystem::create_directories(dir);
    const auto marker = dir / "marker";
    // Shell syntax in an argument stays a literal argument.
    auto rc = run_program({"echo", "x; touch " + marker.string()}, 10);
    ASSERT_TRUE(rc.ok());
    EXPECT_EQ(*rc, 0);
    // A shell would have ended echo at the semicolon and run touch, creating this file. Its
    // absence shows that the text reached echo as one argument.
    EXPECT_FALSE(std::filesystem::exists(marker));
    auto status = run_program({"false"}, 10);
    // A program that runs and exits with a non-zero status is still an ok result carrying that
    // status. Only a program that cannot be started, as in the next call, gives an error.
    ASSERT_TRUE(status.ok());
    EXPECT_NE(*status, 0);
    EXPECT_FALSE(run_program({"/nonexistent/program"}, 10).ok());
    std::filesystem::remove_all(dir);
}

TEST(Faults, GlobPatterns) {
    struct Case {
        const char* pattern;
        const char* path;
        bool match;
    };
    const Case cases[] = {
        {"/api/v1/tasks", "/api/v1/tasks", true},   {"/api/v1/tasks", "/api/v1/tasks/1", false},
        {"/api/v1/tasks/*", "/api/v1/tasks/1", true}, {"/api/v1/tasks/*/remove", "/api/v1/tasks/ab/remove", true},
        {"*", "/anything", true},                   {"/api/*/me", "/api/v1/workflows", false},
    };
    for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.path), c.match) << c.pattern << " " << c.path;
}

TEST(Faults, RulesAreConsumedInOrder) {
    Faults faults;
    faults.add({.method = "GET", .path = "/api/v1/me", .status = 500, .detail = "boom", .remaining = 2});
    // A request with another method must not use up the rule. The two GETs below dereference their
    // results unchecked and rely on the count still being 2 here; it then falls to 1 and to 0, and
    // the third GET finds nothing.
    EXPECT_FALSE(faults.take("POST", "/api/v1/me"));
    EXPECT_EQ(faults.take("GET", "/api/v1/me")->status, 500);
    EXPECT_EQ(faults.take("GET", "/api/v1/me")->detail, "boom");
    EXPECT_FALSE(faults.take("GET", "/api/v1/me"));
}

TEST(Workflows, CatalogueCoversEveryUnderlyingKey) {
    const char* keys[] = {"text_to_image", "qwen_text_to_image", "flux2_klein_text_to_image",
                          "z_turbo_text_to_image", "qwen_2512_text_to_image", "z_image_text_to_image", "image_edit",
                          "firered_image_edit", "qwen_semantic_image_edit", "flux2_multi_reference_image_edit",
                          "image_to_video", "wan_image_to_video_14b", "wan_first_last_frame_video",
                          "ltx_image_to_video", "ltx_first_last_frame_video", "ltx_audio_driven_video",
                          "ltx_custom_audio_video", "motion_drive", "steady_dancer_motion_drive",
                          "scail_pose_control", "one_to_all_animation", "video_face_swap", "wan_video_edit",
                          "infinite_talk_image_lip_sync", "infinite_talk_video_lip_sync", "humo_avatar_video",
                          "voice_clone_tts", "qwen_voice_clone_tts", "qwen_dialogue_tts", "ace_music_generation",
                          "controlnet_image_generation", "video_sound_fx"};
    for (const char* key : keys) {
        // A null result ends the test at the next line, since the checks below read through the
        // pointer.
        const WorkflowDef* def = find_workflow(key);
        ASSERT_NE(def, nullptr) << key;
        // Price bounds depend on the kind of result and include both ends: 2 to 6 for images, 20
        // to 60 for videos. Other kinds only have to exist.
        if (def->result_kind == "image") {
            EXPECT_GE(def->credit_cost, 2) << key;
            EXPECT_LE(def->credit_cost, 6) << key;
        }
        if (def->result_kind == "video") {
            EXPECT_GE(def->credit_cost, 20) << key;
            EXPECT_LE(def->credit_cost, 60) << key;
        }
    }
    // The total is larger than the 32 keys listed above, so adding or removing a catalogue entry
    // means changing this number as well.
    EXPECT_EQ(workflow_catalogue().size(), 34u);
}

TEST(Workflows, ParamChecks) {
    const WorkflowDef& t2i = *find_workflow("text_to_image");
    struct Case {
        json params;
        bool ok;
    };
    // The nested braces build JSON objects from key and value pairs. A prompt of blanks counts as
    // missing, a size must be numeric and within range, and an object is not accepted where a text
    // is expected. An unknown key such as "extra" does not cause a refusal.
    const Case cases[] = {
        {{{"prompt", "a cat"}, {"width", "1024"}, {"height", "768"}}, true},
        {{{"prompt", "a cat"}, {"width", 1024}, {"height", "768"}}, true},  // bare numbers become texts
        {{{"prompt", "   "}, {"width", "1024"}, {"height", "768"}}, false},
        {{{"width", "1024"}, {"height", "768"}}, false},
        {{{"prompt", "a"}, {"width", "wide"}, {"height", "768"}}, false},
        {{{"prompt", "a"}, {"width", "99999"}, {"height", "768"}}, false},
        {{{"prompt", {{"nested", 1}}}, {"width", "1024"}, {"height", "768"}}, false},
        {{{"prompt", "a"}, {"width", "1024"}, {"height", "768"}, {"extra", "kept"}}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(validate_params(t2i, c.params).ok(), c.ok) << c.params.dump();
    // Success returns a normalised set of parameters: the number 1024 comes back as the text
    // "1024", so code that uses the result can expect texts.
    auto normal = validate_params(t2i, {{"prompt", "a"}, {"width", 1024}, {"height", "768"}});
    EXPECT_EQ((*normal)["width"], "1024");

    const WorkflowDef& song = *find_workflow("ace_music_generation");
    // An empty text is fine for tags, unlike the blank prompt above, so emptiness is judged per
    // parameter.
    EXPECT_TRUE(validate_params(song, {{"lyrics", "la"}, {"tags", ""}, {"duration", "60"}, {"bpm", "90"},
                                       {"language", "en"}})
                    .ok());
    EXPECT_FALSE(validate_params(song, {{"lyrics", "la"}, {"duration", "60"}, {"bpm", "90"}, {"language", "fr"}})
                     .ok());
}

TEST(RequestHead, FindsTheEndAndReadsTheFraming) {
    const std::string head =
        "POST /api/v1/tasks?x=1 HTTP/1.1\r\nHost: a\r\ncontent-length: 12\r\nContent-Encoding: GZIP\r\n"
        "Expect: 100-continue\r\n\r\n";
    // The returned offset lies just past the blank line, which is where the body begins. Without a
    // blank line the head is incomplete and the result is npos.
    EXPECT_EQ(find_head_end(head + "body"), head.size());
    EXPECT_EQ(find_head_end("GET / HTTP/1.1\r\nHost: a\r\n"), std::string::npos);
    const ParsedHead parsed = parse_head(head, HeadLimits{});
    ASSERT_FALSE(parsed.error) << parsed.error->detail;
    EXPECT_EQ(parsed.head.method, "POST");
    // The path leaves out the query, yet the request line rebuilt below still carries "?x=1", so
    // the full target is kept as well.
    EXPECT_EQ(parsed.head.path, "/api/v1/tasks");
    EXPECT_EQ(parsed.head.content_length, 12u);
    EXPECT_FALSE(parsed.head.chunked);
    // The coding is stored in lower case for comparison, while the header itself keeps its
    // spelling, as the second rebuilt head shows with "GZIP". Header names are looked up without
    // regard to case.
    EXPECT_EQ(parsed.head.content_encoding, "gzip");
    EXPECT_TRUE(parsed.head.expects_continue);
    EXPECT_EQ(parsed.head.headers.find("HOST")->second, "a");
    // With both flags set, Content-Encoding and Expect are dropped, and the length becomes 40 in
    // place of the 12 received. With both clear, the two fields stay. Either way the old length
    // field is removed and a single new one is written last, so the head never carries two.
    EXPECT_EQ(rebuild_head(parsed.head, 40, true, true),
              "POST /api/v1/tasks?x=1 HTTP/1.1\r\nHost: a\r\nContent-Length: 40\r\n\r\n");
    EXPECT_EQ(rebuild_head(parsed.head, 12, false, false),
              "POST /api/v1/tasks?x=1 HTTP/1.1\r\nHost: a\r\nContent-Encoding: GZIP\r\nExpect: 100-continue\r\n"
              "Content-Length: 12\r\n\r\n");
    // Coding names are matched without regard to case, and "identity" means no coding at all, so
    // it reads as an empty text.
    EXPECT_TRUE(parse_head("GET / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n", {}).head.chunked);
    EXPECT_EQ(parse_head("GET / HTTP/1.1\r\nContent-Encoding: identity\r\n\r\n", {}).head.content_encoding, "");
}

TEST(RequestHead, RefusesWhatTheLibraryWouldReadDifferently) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string head;
        int status;  // 0: accepted
    };
    // At most 256 bytes and three fields. The first two rows sit on either side of the field
    // limit, and the 300-byte value alone breaks the byte limit.
    const HeadLimits limits{256, 3};
    // Repeated lengths pass only when they agree, and the 20-digit length is refused because it
    // does not fit in 64 bits. The row with the control byte needs the s suffix: "\000" is a zero
    // byte followed by the digit 2, and a plain literal would end at that zero.
    const std::vector<Case> cases = {
        {"three fields", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n", 0},
        {"four fields", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n", 431},
        {"too many bytes", "GET / HTTP/1.1\r\nA: " + std::string(300, 'a') + "\r\n\r\n", 431},
        {"no target", "GET HTTP/1.1\r\n\r\n", 400},
        {"empty request line", "\r\nGET / HTTP/1.1\r\n\r\n", 400},
        {"folded field", "GET / HTTP/1.1\r\nA: 1\r\n  more\r\n\r\n", 400},
        {"no colon", "GET / HTTP/1.1\r\nA 1\r\n\r\n", 400},
        {"blank before colon", "GET / HTTP/1.1\r\nA : 1\r\n\r\n", 400},
        {"bare line feed", "GET / HTTP/1.1\r\nA: 1\nB: 2\r\n\r\n", 400},
        {"bare carriage return", "GET / HTTP/1.1\r\nA: 1\rB: 2\r\n\r\n", 400},
        {"control byte in a value", "GET / HTTP/1.1\r\nA: 1\0002\r\n\r\n"s, 400},
        {"same length twice", "GET / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\n", 0},
        {"different lengths", "GET / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", 400},
        {"signed length", "GET / HTTP/1.1\r\nContent-Length: +3\r\n\r\n", 400},
        {"huge length", "GET / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", 400},
        {"length and chunked", "GET / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"chunked twice", "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"escaped coding", "GET / HTTP/1.1\r\nTransfer-Encoding: %63hunked\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        const ParsedHead parsed = parse_head(c.head, limits);
        // A head without an error maps to 0, so accepted and refused rows share one comparison.
        EXPECT_EQ(parsed.error ? parsed.error->status : 0, c.status) << c.name;
        if (parsed.error) {
            EXPECT_FALSE(parsed.error->detail.empty()) << c.name;
        }
    }
}

TEST(Inflate, StopsAtTheLimitWhileInflating) {
    const std::string text = R"({"prompt":"一只猫"})";
    // The limit counts inflated bytes, and three copies of this short text stay far below 1000.
    auto gz = inflate_body(test::gzip_repeated(text, 3), "gzip", 1000);
    ASSERT_TRUE(gz.ok()) << gz.error().detail;
    EXPECT_EQ(*gz, text + text + text);
    EXPECT_EQ(inflate_body(test::gzip_repeated(text, 3), "x-gzip", 1000).ok(), true);

    // The braces zero the allocator fields, which deflateInit reads and which must be null for
    // zlib to use its own allocator. deflateInit writes the zlib wrapper, the form that the
    // "deflate" coding names in HTTP.
    z_stream z{};
    deflateInit(&z, Z_DEFAULT_COMPRESSION);
    // 256 bytes is ample for this short text, so one deflate call with Z_FINISH can write the
    // whole stream.
    std::string zlib(256, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(zlib.data());
    z.avail_out = static_cast<uInt>(zlib.size());
    deflate(&z, Z_FINISH);
    // avail_out now holds the unused room, so the subtraction leaves just the bytes written.
    // Without it the body would end in padding zeros.
    zlib.resize(zlib.size() - z.avail_out);
    deflateEnd(&z);
    auto deflated = inflate_body(zlib, "deflate", 1000);
    ASSERT_TRUE(deflated.ok());
    EXPECT_EQ(*deflated, text);

    struct Case {
        const char* name;
        std::string body;
        std::string encoding;
        std::size_t limit;
        int status;
    };
    // The status tells the causes apart: 413 for output over the limit, 400 for data that is
    // broken or ends early, 415 for a coding that is not supported. The second row would inflate
    // to 16 MiB (65536 times 256) against a limit of 1 MiB.
    const std::vector<Case> cases = {
        {"one byte over", test::gzip_repeated("a", 1001), "gzip", 1000, 413},
        {"a bomb", test::gzip_repeated(std::string(1 << 16, 'a'), 256), "gzip", 1 << 20, 413},
        {"not compressed", "plain text", "gzip", 1000, 400},
        {"cut short", test::gzip_repeated(text, 50).substr(0, 20), "gzip", 1000, 400},
        {"brotli", "x", "br", 1000, 415},
    };
    for (const auto& c : cases) {
        auto r = inflate_body(c.body, c.encoding, c.limit);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().status, c.status) << c.name;
    }
    // Exactly 1000 bytes still fit, the counterpart of the 1001-byte row.
    EXPECT_TRUE(inflate_body(test::gzip_repeated("a", 1000), "gzip", 1000).ok());
}

TEST(Util, AtomicWriteReplacesWholeFile) {
    const auto dir = std::filesystem::temp_directory_path() / ("devgw-unit-" + random_id());
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(write_file_atomic(dir / "f", "first version"));
    // The second text is shorter on purpose: writing over the old bytes in place would leave
    // "2irst version".
    ASSERT_TRUE(write_file_atomic(dir / "f", "2"));
    std::ifstream in(dir / "f");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "2");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no temporary left behind
    EXPECT_EQ(random_token().size(), 43u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace devgw
