// UTF-8 handling of paths and answers, and the media type table.

#include <gtest/gtest.h>

#include "core/media_types.hpp"
#include "core/utf8.hpp"

namespace vantorel {
namespace {

// Each pair holds input bytes and the text lossy should make of them. EF BF BD encodes the
// replacement character, so the number of such triples shows how the bad input was split: E4 B8 is
// the start of a real character and gives one, while C0 and AF can't begin a character and give
// one each.
TEST(Utf8, LossyReplacesEachMaximalInvalidSequence) {
    // The literals with \xff are split before "b" because a hex escape swallows every hex digit
    // that follows it.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain", "plain"},
        {"\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87"},
        {"a\xff" "b", "a\xef\xbf\xbd" "b"},
        {"\xe4\xb8", "\xef\xbf\xbd"},                        // truncated sequence: one replacement
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},            // overlong form
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // encoded surrogate
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // above U+10FFFF
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(utf8::lossy(bytes), text);
        // Equal columns mean valid input: lossy must leave exactly those bytes unchanged.
        EXPECT_EQ(utf8::is_valid(bytes), bytes == text);
    }
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {" \t\n", ""},
        {"\xe3\x80\x80 jpg\xc2\xa0", "jpg"},   // ideographic and no-break spaces
        {"\xe2\x80\x8bjpg", "\xe2\x80\x8bjpg"},  // zero-width space is not white space
        {" a b ", "a b"},
    };
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(utf8::trim_white_space(text), trimmed) << text;
    // An em space, a tab and a plain space: multi-byte and single-byte white space mixed, with no
    // text to stop at.
    EXPECT_EQ(utf8::trim_white_space("\xe2\x80\x83\t "), "");
}

TEST(MediaTypes, ExtensionDecidesWithoutRegardToCase) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"a.png", "image/png"},
        {"/x/PHOTO.PNG", "image/png"},
        {"a.JpG", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},
        {"a.webp", "image/webp"},
        {"clip.MP4", "video/mp4"},
        {"clip.mov", "video/quicktime"},
        {"clip.webm", "video/webm"},
        {"voice.mp3", "audio/mpeg"},
        {"voice.wav", "audio/wav"},
        {"voice.m4a", "audio/mp4"},
        {"notes.txt", "text/plain"},
        {"pack.zip", "application/zip"},
        {"pack.tar.gz", "application/gzip"},
        {"README", "application/octet-stream"},
        {".bashrc", "application/octet-stream"},
        {"name.", "application/octet-stream"},
        {"a.unknownext", "application/octet-stream"},
        {"a.p\xffg", "application/octet-stream"},
        {"dir.png/file", "application/octet-stream"},
    };
    // The text after the last dot of the last path component decides: pack.tar.gz goes by "gz",
    // and dir.png/file has no extension. A dot that starts or ends the name doesn't count either.
    for (const auto& [path, type] : cases) EXPECT_EQ(media_type_for_path(path), type) << path;
}

}  // namespace
}  // namespace vantorel
