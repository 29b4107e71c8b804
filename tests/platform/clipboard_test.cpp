// The clipboard rules every backend shares: which paths a copied URI list
// yields, and the private folder clipboard images are written to and the only
// place a discard removes anything from.

#include <gtest/gtest.h>

#include <array>

#include "platform/clipboard.hpp"
#include "platform/clipboard_images.hpp"
#include "support/temporary_directory.hpp"

namespace vantorel::testing {
namespace {

using platform::ClipboardImages;
using platform::local_paths_from_uri_list;
using Paths = std::vector<fs::path>;

// Checks two halves of the clipboard code: the parser that turns copied URI text into local paths,
// and the image folder that is opened, written to and discarded from. The parser test is a plain
// table of input and expected paths. The folder tests share a fixture whose folder lies two levels
// below a temporary root, so files beside it can show whether anything outside was touched. Each
// of them prepares the disk first where needed, then opens the folder, because opening empties it
// and sets its permissions.
TEST(UriList, YieldsTheLocalPathsInOrder) {
    const struct {
        const char* name;
        std::string_view text;
        Paths expected;
    } cases[] = {
        {"lf", "file:///a/one.png\nfile:///b/two.jpg\n", {"/a/one.png", "/b/two.jpg"}},
        {"crlf without a last newline", "file:///a/one.png\r\nfile:///b/two.jpg", {"/a/one.png", "/b/two.jpg"}},
        {"percent-encoding", "file:///home/u/my%20pic%E5%9B%BE.png", {"/home/u/my pic\u56fe.png"}},
        {"upper-case escapes and scheme", "FILE:///x/%2Fy%3F", {"/x//y?"}},
        {"localhost", "file://localhost/srv/a.png\nfile://LOCALHOST/srv/b.png", {"/srv/a.png", "/srv/b.png"}},
        {"copied file list", "copy\nfile:///a.png\nfile:///b.png", {"/a.png", "/b.png"}},
        {"cut file list", "cut\r\nfile:///a.png\r\n", {"/a.png"}},
        {"comments and blank lines", "# from a browser\r\n\r\nfile:///a.png\r\n\r\n", {"/a.png"}},
        {"other schemes dropped", "https://example.com/a.png\nfile:///b.png\ndata:image/png;base64,AA==", {"/b.png"}},
        {"other hosts dropped", "file://server/share/a.png\nfile:///b.png", {"/b.png"}},
        {"bad escapes dropped", "file:///a%2.png\nfile:///b%zz.png\nfile:///c%\nfile:///d.png", {"/d.png"}},
        {"NUL escape dropped", "file:///a%00.png\nfile:///b.png", {"/b.png"}},
        {"fragment or query dropped", "file:///a.png#x\nfile:///b.png?y\nfile:///c.png", {"/c.png"}},
        {"no path dropped", "file://\nfile:\nfile:///", {"/"}},
        {"copy only first line", "file:///a.png\ncopy", {"/a.png"}},
        {"empty", "", {}},
    };
    // A failed case is reported by its name and the loop goes on, so one run shows every broken
    // rule.
    for (const auto& c : cases) EXPECT_EQ(local_paths_from_uri_list(c.text), c.expected) << c.name;
}

class ClipboardImagesTest : public ::testing::Test {
protected:
    TemporaryDirectory root;
    // Built from root, so it must stay declared after it: members are initialised in declaration
    // order.
    fs::path folder = root.path() / "app.id" / "clipboard";

    ClipboardImages open() {
        auto images = ClipboardImages::open(folder);
        EXPECT_TRUE(images) << (images ? "" : images.error());
        return std::move(images).value();
    }
};

// Just the first four bytes of the PNG signature, so these tests need write_png to store what it
// is given without decoding it.
constexpr std::array<std::uint8_t, 4> kBytes{0x89, 'P', 'N', 'G'};

TEST_F(ClipboardImagesTest, TheFolderIsTheUsersAloneAndEmptiedOfAnEarlierRunsFiles) {
    write_text(folder / "clipboard-left.png", "old");
    fs::create_directories(folder.parent_path());
    // Both levels start at 0777, so the later check for 0700 proves that open tightens folders
    // that already exist and not just new ones.
    fs::permissions(folder.parent_path(), fs::perms::all, fs::perm_options::replace);
    fs::permissions(folder, fs::perms::all, fs::perm_options::replace);
    // The target does not exist. fs::exists follows links and would answer false here, so a
    // clean-up relying on it would leave this entry behind.
    fs::create_symlink(root.path() / "elsewhere", folder / "dangling");
    write_text(root.path() / "keep.png", "mine");
    // This link has a live target: the link has to go while keep.png outside the folder stays as
    // it was.
    fs::create_symlink(root.path() / "keep.png", folder / "link");

    auto images = open();
    // Masking with perms::all leaves the nine rwx bits, so a set-group-ID or sticky bit does not
    // upset the comparison.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(read_text(root.path() / "keep.png"), "mine");
}

TEST_F(ClipboardImagesTest, ALinkInTheFoldersPlaceFails) {
    fs::create_directories(folder.parent_path());
    fs::create_directories(root.path() / "target");
    // The link leads to a real directory, so a check that follows links would accept it.
    fs::create_symlink(root.path() / "target", folder);
    EXPECT_FALSE(ClipboardImages::open(folder));
    EXPECT_FALSE(ClipboardImages::open("relative/clipboard"));
}

TEST_F(ClipboardImagesTest, WritesEachImageToANewFileOfTheFolder) {
    auto images = open();
    auto first = images.write_png(kBytes);
    auto second = images.write_png(kBytes);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.value(), second.value());
    // Compared with the canonical folder because the returned path is a resolved one, which
    // matters when the temporary directory is itself reached through a link.
    EXPECT_EQ(first->parent_path(), fs::canonical(folder));
    EXPECT_EQ(first->extension(), ".png");
    EXPECT_EQ(read_text(first.value()), std::string(kBytes.begin(), kBytes.end()));
}

TEST_F(ClipboardImagesTest, DiscardRemovesOnlyAFileOfTheFolder) {
    auto images = open();
    const auto written = images.write_png(kBytes).value();
    write_text(root.path() / "outside.png", "keep");
    fs::create_directories(folder / "sub");
    write_text(folder / "sub" / "inner.png", "keep");
    // The name lies in the folder and ends in .png, but the file behind it is outside.
    fs::create_symlink(root.path() / "outside.png", folder / "link-out.png");

    // Each entry breaks the rule in its own way. For example, the second climbs from
    // root/app.id/clipboard to root and names outside.png there, although its text begins with the
    // folder. The bare file name belongs to a file that exists, but it does not say in which
    // folder.
    const fs::path refused[] = {
        root.path() / "outside.png",
        folder / ".." / ".." / "outside.png",
        folder / "link-out.png",
        folder / "sub" / "inner.png",
        folder / "sub",
        folder,
        folder / "missing.png",
        written.filename(),
        "",
    };
    for (const auto& path : refused) {
        auto discarded = images.discard(path);
        ASSERT_FALSE(discarded) << path;
        EXPECT_EQ(discarded.error(), "unknown path") << path;
    }
    EXPECT_EQ(read_text(root.path() / "outside.png"), "keep");
    EXPECT_EQ(read_text(folder / "sub" / "inner.png"), "keep");

    // Reached through dot segments it is still the folder's own file.
    EXPECT_TRUE(images.discard(folder / "sub" / ".." / written.filename()));
    EXPECT_FALSE(fs::exists(written));
    // The file went with the first discard, so a repeated one gets the same error as a path that
    // never existed.
    EXPECT_EQ(images.discard(written).error(), "unknown path");
}

}  // namespace
}  // namespace vantorel::testing
