// Unpacking a package: what it may hold, and every entry that would reach
// outside the folder it is unpacked into.

#include "update/archive.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <set>

#include "tarball.hpp"
#include "support/temporary_directory.hpp"

namespace vantorel::update {
namespace {

namespace fs = std::filesystem;
using vantorel::testing::read_text;
using vantorel::testing::write_text;
using testing::Tarball;
using vantorel::testing::TemporaryDirectory;

// Every path under `folder`, relative to it.
std::set<std::string> tree(const fs::path& folder) {
    // A set makes the comparison independent of the order in which the directory is read. The
    // iterator does not follow links to folders, so such a link would be listed as one path.
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        paths.insert(entry.path().lexically_relative(folder).string());
    }
    return paths;
}

// A failure to open and a failure to extract come back the same way, so the tests need not know at
// which stage a package was refused.
Result<void> unpack(const fs::path& package, const fs::path& into) {
    auto file = PackageFile::open(package);
    if (!file) return file.failure();
    return extract_package(*file, into);
}

// Lays out `outside/victim` next to `work/into`. From the folder of unpacking,
// "../../outside/victim" leads exactly to the victim, while a single ".." leads into `work`, which
// is otherwise empty.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(into_);
        write_text(folder_.path() / "outside" / "victim", "untouched");
    }

    TemporaryDirectory folder_;
    // Both paths are derived from folder_, which therefore has to be declared before them.
    fs::path package_ = folder_.path() / "package.tar.gz";
    fs::path into_ = folder_.path() / "work" / "into";
};

TEST_F(ArchiveTest, UnpacksFilesFoldersAndInsideLinks) {
    // The temporary Tarball is gone at the end of this statement, before the package is read.
    // "./vantorel-1.3.3//share/icon.png" has a leading dot, a doubled slash and no entry for its
    // `share` folder, yet must arrive at the plain path with the folder created. The hard link
    // comes after the file it names.
    Tarball(package_)
        .folder("vantorel-1.3.3")
        .file("vantorel-1.3.3/vantorel", "program", 04775)
        .file("./vantorel-1.3.3//share/icon.png", "icon")
        .hardlink("vantorel-1.3.3/again", "vantorel-1.3.3/share/icon.png");
    const auto done = unpack(package_, into_);
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(tree(into_), (std::set<std::string>{"vantorel-1.3.3", "vantorel-1.3.3/vantorel", "vantorel-1.3.3/share",
                                                  "vantorel-1.3.3/share/icon.png", "vantorel-1.3.3/again"}));
    EXPECT_EQ(read_text(into_ / "vantorel-1.3.3/again"), "icon");
    // Executable, but never set-id nor writable by others.
    struct stat program {};
    ASSERT_EQ(::stat((into_ / "vantorel-1.3.3/vantorel").c_str(), &program), 0);
    // The entry was packed with mode 04775: the owner's execute bit has to survive and the
    // set-user-id bit, 04000, has to be dropped.
    EXPECT_TRUE(program.st_mode & S_IXUSR);
    EXPECT_FALSE(program.st_mode & (S_ISUID | S_ISGID | S_IWOTH));
}

TEST_F(ArchiveTest, RefusesEveryEntryThatLeavesTheFolder) {
    // Each row builds one package and gives the full text of its refusal, in which "->" marks a
    // symbolic link and "=>" a hard one. Symbolic links are refused even when they stay inside, so
    // no later entry can be written through one: with `x/here` pointing at ".", the path
    // "x/here/../../victim" would resolve to `work/victim`, although by its text alone it stays in
    // the folder.
    const struct {
        const char* what;
        std::function<void(Tarball&)> build;
        std::string error;
    } cases[] = {
        {"an absolute path", [&](Tarball& t) { t.file((folder_.path() / "outside/victim").string(), "owned"); },
         "the package was refused: an entry outside its folder: " + (folder_.path() / "outside/victim").string()},
        {"a .. component", [](Tarball& t) { t.folder("v").file("v/../../outside/victim", "owned"); },
         "the package was refused: an entry outside its folder: v/../../outside/victim"},
        {"a leading ..", [](Tarball& t) { t.file("../escaped", "owned"); },
         "the package was refused: an entry outside its folder: ../escaped"},
        {"an absolute link", [](Tarball& t) { t.symlink("v", "/etc"); },
         "the package was refused: a symbolic link: v -> /etc"},
        {"a link climbing out", [](Tarball& t) { t.folder("a").symlink("a/up", "../../outside"); },
         "the package was refused: a symbolic link: a/up -> ../../outside"},
        {"a link that stays inside", [](Tarball& t) { t.file("program", "p").symlink("app", "program"); },
         "the package was refused: a symbolic link: app -> program"},
        // Each link looks harmless where it is made; the chain only leaves
        // once the later link exists.
        {"a link through a link made later",
         [](Tarball& t) { t.folder("x").folder("x/y").symlink("l1", "x/l2/..").symlink("x/l2", "y/.."); },
         "the package was refused: a symbolic link: l1 -> x/l2/.."},
        {"a file written through a link",
         [](Tarball& t) { t.folder("x").symlink("x/here", ".").file("x/here/../../victim", "owned"); },
         "the package was refused: a symbolic link: x/here -> ."},
        {"a hard link to a folder", [](Tarball& t) { t.folder("d").hardlink("h", "d"); },
         "the package was refused: a hard link to anything but a file of the package: h => d"},
        {"a hard link to a file not unpacked yet", [](Tarball& t) { t.hardlink("h", "later").file("later", "x"); },
         "the package was refused: a hard link to anything but a file of the package: h => later"},
        {"a hard link to a file outside",
         [&](Tarball& t) { t.hardlink("stolen", "../../outside/victim"); },
         "the package was refused: a link that leaves its folder: stolen => ../../outside/victim"},
        {"a hard link to an absolute path",
         [&](Tarball& t) { t.hardlink("stolen", (folder_.path() / "outside/victim").string()); },
         "the package was refused: a link that leaves its folder: stolen => " + (folder_.path() / "outside/victim").string()},
        {"a character device", [](Tarball& t) { t.special("tty", AE_IFCHR); },
         "the package was refused: a device file, FIFO or socket: tty"},
        {"a block device", [](Tarball& t) { t.special("disk", AE_IFBLK); },
         "the package was refused: a device file, FIFO or socket: disk"},
        {"a FIFO", [](Tarball& t) { t.special("pipe", AE_IFIFO); },
         "the package was refused: a device file, FIFO or socket: pipe"},
    };
    for (const auto& c : cases) {
        // Entries ahead of the refused one may already have been unpacked, so each case starts
        // with an empty folder.
        fs::remove_all(into_);
        fs::create_directories(into_);
        {
            // The block ends the Tarball's life before the package is opened for reading.
            Tarball tarball(package_);
            c.build(tarball);
        }
        const auto done = unpack(package_, into_);
        ASSERT_FALSE(done.ok()) << c.what;
        EXPECT_EQ(done.error(), c.error) << c.what;
        // The content shows that the victim was not overwritten, and the listing below that
        // nothing was put beside it.
        EXPECT_EQ(read_text(folder_.path() / "outside/victim"), "untouched") << c.what;
        EXPECT_EQ(tree(folder_.path() / "outside"), std::set<std::string>{"victim"}) << c.what;
        // Catches escapes that miss `outside`: "../escaped" would land in `work/escaped`. The
        // slash in "into/" keeps a sibling whose name merely begins with "into" from passing.
        for (const auto& path : tree(folder_.path() / "work")) {
            EXPECT_TRUE(path == "into" || path.starts_with("into/")) << c.what << ": " << path;
        }
    }
}

TEST_F(ArchiveTest, ACutOrForeignFileIsNotAPackage) {
    // A valid package is built first, so that cutting it is the one thing wrong with it.
    Tarball(package_).file("v/program", std::string(100000, 'p'));
    const auto whole = read_text(package_);
    // Replaces the package with its own first half, as an interrupted download would leave it.
    write_text(package_, whole.substr(0, whole.size() / 2));
    const auto cut = unpack(package_, into_);
    ASSERT_FALSE(cut.ok());
    // Only the opening words are fixed; the detail that follows them is left free and printed if
    // the check fails.
    EXPECT_TRUE(cut.error().starts_with("the package could not be unpacked: ")) << cut.error();

    // Overwrites the cut package with bytes that were never an archive; the error must open with
    // the same words.
    write_text(package_, "plain text, not a tarball");
    const auto foreign = unpack(package_, into_);
    ASSERT_FALSE(foreign.ok());
    EXPECT_TRUE(foreign.error().starts_with("the package could not be unpacked: ")) << foreign.error();
}

}  // namespace
}  // namespace vantorel::update
