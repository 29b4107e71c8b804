// Atomic writes and the temporary files they leave when killed: the next
// write that completes in the same folder removes those no writer holds.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/posix/file_system.hpp"
#include "platform/posix/temporary_files.hpp"
#include "support/temporary_directory.hpp"

namespace vantorel::testing {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(AtomicWrite, RemovesTemporariesLeftByKilledWritersOnlyOnceItSucceeds) {
    TemporaryDirectory folder;
    const auto files = platform::posix::make_file_system();
    const auto target = folder.path() / "client-preferences.json";
    const auto stale = folder.path() / ".vantorel-k1lledwr1t.part";
    const auto held = folder.path() / ".vantorel-stillwrite.part";
    const std::vector<fs::path> not_ours{
        folder.path() / ".vantorel-UPPERCASE0.part",  // not a name the program makes
        folder.path() / ".vantorel-short.part",
        folder.path() / "download.part",
    };
    write_text(stale, "half a write");
    write_text(held, "a write in progress");
    for (const auto& path : not_ours) write_text(path, "the user's");
    const int holder = ::open(held.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    // A write that fails leaves everything as it was.
    fs::create_directory(target);
    EXPECT_FALSE(files->write_file_atomically(target, bytes_of("x"), platform::WriteMode::user_file).ok());
    EXPECT_TRUE(fs::exists(stale));
    fs::remove(target);

    ASSERT_TRUE(files->write_file_atomically(target, bytes_of("{}"), platform::WriteMode::user_file).ok());
    EXPECT_EQ(read_text(target), "{}");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(held)) << "a temporary whose writer holds it is in use";
    for (const auto& path : not_ours) EXPECT_TRUE(fs::exists(path)) << path;
    ::close(holder);
}

// What the sweep removes is exactly the set of names the writer makes.
TEST(AtomicWrite, TemporaryNamesAreRecognisedExactly) {
    struct Case {
        const char* name;
        bool temporary;
    };
    const Case cases[] = {
        {".vantorel-abcdefghij.part", true},  {".vantorel-0123456789.part", true},
        {".vantorel-abcdefghi.part", false},  {".vantorel-abcdefghijk.part", false},
        {".vantorel-abcdefghiJ.part", false}, {"vantorel-abcdefghij.part", false},
        {".vantorel-abcdefghij.par", false},  {".vantorel-abcdefg/ij.part", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::posix::is_temporary_name(c.name), c.temporary) << c.name;

    TemporaryDirectory folder;
    auto made = platform::posix::create_temporary(folder.path(), 0600, true);
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_TRUE(platform::posix::is_temporary_name(fs::path(made->path()).filename().string()));
}

}  // namespace
}  // namespace vantorel::testing
