/*
 * Checks the front end and icon compiled into the program by reading them as the program does.
 * Each embedded file is decompressed from Brotli, and its script hash is worked out again here,
 * independently of the table `script_hashes()` returns. The entry document is then fetched through
 * `Frontend::serve`, so the lookup by path is covered as well as the bytes. The checks look at
 * shape and consistency and leave exact contents open, because script and style names and sizes
 * change with the front end.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>

#include "app/embedded_assets.hpp"
#include "app/frontend.hpp"

namespace vantorel::assets {
namespace {

// Gives the quoted form a Content-Security-Policy lists for a script. The buffer length from
// libsodium already counts the closing NUL, so `encoded` can be read as a C string.
std::string sha256_hash(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char encoded[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(encoded) + "'";
}

TEST(EmbeddedAssets, HoldTheBuiltFrontEndWithSortedKeysAndScriptHashes) {
    const auto files = embedded_files();
    std::vector<std::string_view> keys;
    for (const auto& file : files) keys.push_back(file.path);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_NE(std::find(keys.begin(), keys.end(), "/index.html"), keys.end());
    // The entry document, the style sheet, the main script and its on-demand chunks (the updater
    // and process interfaces, and one per page that loads on demand).
    const auto count_ending = [&](std::string_view suffix) {
        return std::count_if(keys.begin(), keys.end(), [&](std::string_view key) { return key.ends_with(suffix); });
    };
    EXPECT_EQ(count_ending(".html"), 1);
    EXPECT_EQ(count_ending(".css"), 1);
    EXPECT_GE(count_ending(".js"), 4);
    // Each key ends in at most one of the three suffixes, so equal sums mean that no other kind of
    // file, such as a source map, was embedded.
    EXPECT_EQ(static_cast<std::size_t>(count_ending(".html") + count_ending(".css") + count_ending(".js")), files.size());

    std::vector<std::string> expected_hashes;
    for (const auto& file : files) {
        EXPECT_TRUE(file.path.starts_with("/"));
        auto bytes = app::brotli_decompress(file.brotli);
        ASSERT_TRUE(bytes.ok()) << file.path;
        if (file.path.ends_with(".js")) {
            EXPECT_TRUE(file.path.starts_with("/assets/")) << file.path;
            // Collected in file order, and compared by index below: `script_hashes()` must list
            // the scripts in the order of their sorted paths.
            expected_hashes.push_back(sha256_hash(bytes.value()));
        }
    }
    const auto hashes = script_hashes();
    ASSERT_EQ(hashes.size(), expected_hashes.size());
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        EXPECT_EQ(hashes[i], expected_hashes[i]);
        // 53 = 8 for `'sha256-`, 44 for the Base64 of a 32-byte digest with padding, and 1 for the
        // closing quote.
        EXPECT_EQ(hashes[i].size(), 53u);
    }
}

TEST(EmbeddedAssets, TheEntryDocumentLoadsOneScriptAndOneStyleSheetFromAssets) {
    const app::Frontend frontend(embedded_files());
    auto index = frontend.serve("/index.html");
    ASSERT_TRUE(index.ok());
    const std::string& html = index->bytes;
    EXPECT_NE(html.find("<html lang=\"zh-CN\">"), std::string::npos);
    EXPECT_NE(html.find("<title>Vantorel</title>"), std::string::npos);
    EXPECT_NE(html.find("<div id=\"root\">"), std::string::npos);
    // The match stops after `index-` because the rest of the name may differ from one build to the
    // next.
    EXPECT_NE(html.find("src=\"/assets/index-"), std::string::npos);
    EXPECT_NE(html.find("href=\"/assets/index-"), std::string::npos);
}

// The interface text is Chinese; a script holding it as such would be kept by the engine at two
// bytes for every character of its source, so the build escapes it.
TEST(EmbeddedAssets, ScriptsAreAsciiSoTheEngineKeepsTheirSourceAtOneByteACharacter) {
    for (const auto& file : embedded_files()) {
        if (!file.path.ends_with(".js")) continue;
        auto bytes = app::brotli_decompress(file.brotli);
        ASSERT_TRUE(bytes.ok()) << file.path;
        // Where `char` is signed, a byte such as 0xE4 is negative and would pass as ASCII; the
        // cast makes it 228, above 0x7f.
        const auto wide = std::find_if(bytes->begin(), bytes->end(), [](char c) { return static_cast<unsigned char>(c) > 0x7f; });
        EXPECT_EQ(wide, bytes->end()) << file.path << " holds a byte beyond ASCII at " << (wide - bytes->begin());
    }
}

TEST(EmbeddedAssets, TheIconIsAPng) {
    const auto icon = application_icon_png();
    // Must stop the test on failure: the comparison below reads eight bytes from `icon` without
    // checking its length.
    ASSERT_GT(icon.size(), 8u);
    constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), icon.begin()));
}

}  // namespace
}  // namespace vantorel::assets
