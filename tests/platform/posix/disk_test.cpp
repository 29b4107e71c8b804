// The installation lock and the flushes of a POSIX system.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/disk.hpp"
#include "support/temporary_directory.hpp"

namespace vantorel::testing {
namespace {

// Exercises the lock and flush calls of one Disk object against real files in a temporary
// directory made afresh for each test. The tests tell three outcomes of try_lock apart: a failed
// result carries an error text, a null pointer means the lock is taken, and a non-null pointer
// holds it until it is destroyed. One test forks a child so that a holder can die without running
// its destructors.
class DiskTest : public ::testing::Test {
protected:
    std::unique_ptr<platform::Disk> disk_ = platform::posix::make_disk();
    TemporaryDirectory root_;
    // Built from root_, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    fs::path lock_file_ = root_.path() / ".lock";
};

TEST_F(DiskTest, OneHolderAtATimeUntilTheLockIsReleased) {
    auto first = disk_->try_lock(lock_file_);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_NE(*first, nullptr);
    EXPECT_TRUE(fs::exists(lock_file_));

    // Another holder in this very process is refused like another process.
    auto second = disk_->try_lock(lock_file_);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(*second, nullptr);

    first->reset();
    auto third = disk_->try_lock(lock_file_);
    ASSERT_TRUE(third.ok()) << third.error();
    EXPECT_NE(*third, nullptr);
}

TEST_F(DiskTest, AnotherProcessSeesTheLockTakenAndItEndsWithItsHolder) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        auto lock = platform::posix::make_disk()->try_lock(lock_file_);
        const char taken = lock && *lock ? 'y' : 'n';
        // The child leaves through _exit, which skips the exit handlers and buffered output it
        // inherited from the test program.
        if (::write(ready[1], &taken, 1) != 1) ::_exit(2);
        ::pause();
        ::_exit(0);
    }
    char taken = 0;
    // Blocks until the child has sent its byte, so the attempt below cannot run before the child
    // has tried for the lock.
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    EXPECT_EQ(taken, 'y');
    auto refused = disk_->try_lock(lock_file_);
    ASSERT_TRUE(refused.ok()) << refused.error();
    EXPECT_EQ(*refused, nullptr);

    // Killed, not released: the system ends the lock with the process.
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    auto after = disk_->try_lock(lock_file_);
    ASSERT_TRUE(after.ok()) << after.error();
    EXPECT_NE(*after, nullptr);
}

TEST_F(DiskTest, FailuresAreTheSystemsTexts) {
    auto in_missing_folder = disk_->try_lock(root_.path() / "absent" / ".lock");
    ASSERT_FALSE(in_missing_folder.ok());
    EXPECT_EQ(in_missing_folder.error(), "No such file or directory (os error 2)");

    // A link planted in the lock's place is not followed.
    fs::create_symlink(root_.path() / "elsewhere", lock_file_);
    auto through_link = disk_->try_lock(lock_file_);
    ASSERT_FALSE(through_link.ok());
    EXPECT_EQ(through_link.error(), "Too many levels of symbolic links (os error 40)");
    // The error alone would not show this: the link's target must not have been created on the
    // way.
    EXPECT_FALSE(fs::exists(root_.path() / "elsewhere"));

    auto missing = disk_->flush(root_.path() / "absent");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST_F(DiskTest, FlushesATreeWithoutFollowingItsLinks) {
    write_text(root_.path() / "version/vantorel", "program");
    write_text(root_.path() / "version/share/icon.png", "icon");
    fs::create_symlink("/dev/null", root_.path() / "version/device-link");
    fs::create_symlink("/nonexistent", root_.path() / "version/dangling");
    // A flush that opened the dangling link would fail with "No such file or directory", so
    // success shows that links are passed over.
    const auto flushed = disk_->flush(root_.path() / "version");
    EXPECT_TRUE(flushed.ok()) << flushed.error();
}

}  // namespace
}  // namespace vantorel::testing
