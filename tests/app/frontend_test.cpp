/*
 * Drives Frontend, check_files and content_type_for with small tables built in memory, so the
 * results do not depend on the real front end. The fixture compresses two texts, adds one buffer
 * that is not valid Brotli and puts all three in a table. The tests then follow a request from
 * path lookup through decompression to the content type, and cover the fallback to the entry
 * document and the error texts.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include "app/frontend.hpp"

namespace vantorel::app {
namespace {

// Compresses in one call. The variable size goes in as the capacity of the buffer and comes back
// as the number of bytes written, so the vector is cut to it afterwards; otherwise unused bytes
// would follow the stream.
std::vector<std::uint8_t> compress(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 64);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

class FrontendTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared: the buffers come first, then the
    // table that refers to them, then the front end built from the table. Moving files_ or
    // frontend_ up would make them read members that do not exist yet.
    std::vector<std::uint8_t> index_ = compress("<!doctype html><div id=root></div>");
    std::vector<std::uint8_t> script_ = compress("console.log(1)");
    std::vector<std::uint8_t> corrupt_{1, 2, 3, 4};
    std::vector<assets::EmbeddedFile> files_{
        {"/assets/index-a1.js", script_},
        {"/assets/broken.css", corrupt_},
        {"/index.html", index_},
    };
    Frontend frontend_{files_};
};

TEST_F(FrontendTest, ServesFilesAndTheEntryDocumentForEveryOtherPath) {
    struct Case {
        std::string request;
        std::string key;
        std::string type;
    };
    // Lookup is exact and regards case: /ASSETS/INDEX-A1.JS matches no key and gets the entry
    // document, as do the empty path and a missing asset. None of these is an error, and the path
    // in the reply is that of the file served, not the one requested.
    const std::vector<Case> cases{
        {"/assets/index-a1.js", "/assets/index-a1.js", "text/javascript; charset=utf-8"},
        {"/index.html", "/index.html", "text/html; charset=utf-8"},
        {"/results", "/index.html", "text/html; charset=utf-8"},
        {"/", "/index.html", "text/html; charset=utf-8"},
        {"/assets/missing.js", "/index.html", "text/html; charset=utf-8"},
        {"/ASSETS/INDEX-A1.JS", "/index.html", "text/html; charset=utf-8"},
        {"", "/index.html", "text/html; charset=utf-8"},
    };
    for (const auto& c : cases) {
        auto served = frontend_.serve(c.request);
        ASSERT_TRUE(served.ok()) << c.request;
        EXPECT_EQ(served->path, c.key) << c.request;
        EXPECT_EQ(served->content_type, c.type) << c.request;
    }
    EXPECT_EQ(frontend_.serve("/assets/index-a1.js")->bytes, "console.log(1)");
}

TEST_F(FrontendTest, ACorruptFileIsAFailureNotGarbage) {
    auto served = frontend_.serve("/assets/broken.css");
    ASSERT_FALSE(served.ok());
    EXPECT_EQ(served.error(), "corrupt embedded asset");
}

TEST_F(FrontendTest, TheCheckNamesTheFirstFileThatDoesNotDecompress) {
    const std::vector<assets::EmbeddedFile> whole{{"/assets/index-a1.js", script_}, {"/index.html", index_}};
    // Dropping just the last byte leaves a stream that starts correctly but never ends, which has
    // to count as damage too.
    const std::vector<assets::EmbeddedFile> truncated_script{
        {"/assets/index-a1.js", std::span(script_).first(script_.size() - 1)}, {"/index.html", index_}};
    const std::vector<assets::EmbeddedFile> no_entry{{"/assets/index-a1.js", script_}};
    // The spans point into the vectors above and into files_, so those must outlive the loop.
    const struct {
        const char* what;
        std::span<const assets::EmbeddedFile> files;
        std::string error;  // empty: the check passes
    } cases[] = {
        {"every file whole", whole, ""},
        {"a corrupt file", files_, "the embedded front end is damaged: /assets/broken.css: corrupt embedded asset"},
        {"a file cut short", truncated_script,
         "the embedded front end is damaged: /assets/index-a1.js: corrupt embedded asset"},
        {"no entry document", no_entry, "the embedded front end holds no entry document"},
    };
    for (const auto& c : cases) {
        const auto checked = check_files(c.files);
        // Success is mapped to an empty string, so one comparison covers both outcomes and shows
        // the unexpected text on a mismatch.
        EXPECT_EQ(checked.ok() ? std::string() : checked.error(), c.error) << c.what;
    }
}

TEST(Frontend, WithoutAnEntryDocumentUnknownPathsFail) {
    const Frontend empty{std::span<const assets::EmbeddedFile>{}};
    EXPECT_FALSE(empty.serve("/index.html").ok());
}

TEST(Frontend, ContentTypesFollowTheExtensionWithoutRegardToCase) {
    // The extension is looked for in the last path segment only: the dot in /dir.v2/file belongs
    // to a folder, so the type is the generic one.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/a.CSS", "text/css; charset=utf-8"},   {"/a.svg", "image/svg+xml"},
        {"/a.woff2", "font/woff2"},              {"/a.json", "application/json"},
        {"/a", "application/octet-stream"},      {"/dir.v2/file", "application/octet-stream"},
        {"/a.unknown", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

}  // namespace
}  // namespace vantorel::app
