// The key file: when it is trusted, and how a key is published, also on file
// systems that offer neither a rename that refuses to replace nor hard links.
// Those are simulated by standing in for renameat2() and link(): this
// executable's definitions take the place of the C library's for the code
// under test, and pass through to the kernel unless a case switches them off.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/posix/key_file.hpp"
#include "platform/posix/key_protection.hpp"
#include "support/temporary_directory.hpp"

namespace {

// Checks that protecting and unprotecting settle on one key file under the faults and races the
// tests arrange. One global object steers the replaced system calls: a test clears a flag to make
// a call fail as on a lesser file system, or stores a competitor that gets in just before the code
// under test publishes. The fixture resets that object before and after each test, so no setting
// leaks into the next. Each call of protection() builds a new object, so what one call leaves for
// the next is the key file.
struct Publishing {
    // The flags are atomic because concurrent threads read them in the replaced calls without
    // taking the mutex, which guards only the competitor.
    std::atomic<bool> rename_refusing_to_replace{true};
    std::atomic<bool> hard_links{true};
    // Runs once, just before the first attempt to publish: another instance
    // publishing first.
    std::function<void()> competitor;
    std::mutex mutex;

    void before_publishing() {
        std::function<void()> run;
        {
            std::lock_guard lock(mutex);
            // Taking and clearing in one step under the lock gives the competitor to a single
            // thread; the others get an empty function and go on.
            run = std::exchange(competitor, nullptr);
        }
        // Runs after the lock is released: a competitor that itself reached renameat2() or link()
        // would otherwise deadlock on the mutex.
        if (run) run();
    }
    void reset() {
        rename_refusing_to_replace = true;
        hard_links = true;
        std::lock_guard lock(mutex);
        competitor = nullptr;
    }
};

Publishing publishing;

}  // namespace

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) noexcept {
    // Only a rename that refuses to replace counts as an attempt to publish. The competitor runs
    // before the flag is looked at, so it gets in first even when this call is about to fail.
    if ((flags & RENAME_NOREPLACE) != 0) {
        publishing.before_publishing();
        if (!publishing.rename_refusing_to_replace) {
            // The kernel's answer when a file system does not support the flag.
            errno = EINVAL;
            return -1;
        }
    }
    return static_cast<int>(::syscall(SYS_renameat2, from_dir, from, to_dir, to, flags));
}

extern "C" int link(const char* from, const char* to) noexcept {
    // If a refused rename came first, it has already used up the competitor and this call finds
    // none.
    publishing.before_publishing();
    if (!publishing.hard_links) {
        // The error link() gives on a file system without hard links.
        errno = EPERM;
        return -1;
    }
    // With AT_FDCWD twice and no flags, linkat behaves as link() does; some architectures have no
    // separate link system call.
    return static_cast<int>(::syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}

namespace vantorel::testing {
namespace {

platform::Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

class KeyFile : public ::testing::Test {
protected:
    KeyFile() {
        publishing.reset();
        write_text(machine_id(), "machine-one\n");
    }
    ~KeyFile() override { publishing.reset(); }

    std::unique_ptr<platform::DataProtection> protection() const {
        return platform::posix::make_key_file_protection(folder(), {machine_id()});
    }
    fs::path folder() const { return root_.path() / "keys"; }
    fs::path key_path() const { return folder() / "protection.key"; }
    fs::path machine_id() const { return root_.path() / "machine-id"; }

    std::vector<std::string> folder_entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder())) names.push_back(entry.path().filename());
        // Directory order is unspecified, so sorting makes the comparison stable. Names that begin
        // with a dot are listed too, which is how a forgotten temporary file would show up.
        std::sort(names.begin(), names.end());
        return names;
    }

    TemporaryDirectory root_;
};

// A key file that is not this user's alone is never used and never replaced:
// both directions fail with a text that names the file and the fault.
TEST_F(KeyFile, IsTrustedOnlyWhenItIsARegularFileOfThisUserWithMode0600) {
    // The first use creates the key. This blob then serves every case as the probe that opens only
    // with that key.
    const auto blob = protection()->protect(bytes_of("payload"));
    ASSERT_TRUE(blob.ok()) << blob.error();
    const std::string key = read_text(key_path());
    const std::string prefix = "The key file " + key_path().string() + " is not trusted: ";

    struct Case {
        const char* name;
        std::function<bool()> arrange;  // false: the case cannot be made here
        std::string reason;
    };
    const auto with_mode = [&](fs::perms mode) {
        // The mode is captured by copy because the returned function runs in the loop below, long
        // after the parameter is gone.
        return [&, mode] {
            fs::permissions(key_path(), mode, fs::perm_options::replace);
            return true;
        };
    };
    using fs::perms;
    const std::vector<Case> cases{
        {"readable by all", with_mode(perms::owner_read | perms::owner_write | perms::group_read | perms::others_read),
         "its mode is 0644, and only 0600 keeps it private"},
        {"writable by the group", with_mode(perms::owner_read | perms::owner_write | perms::group_write),
         "its mode is 0620, and only 0600 keeps it private"},
        {"read-only", with_mode(perms::owner_read), "its mode is 0400, and only 0600 keeps it private"},
        {"executable", with_mode(perms::owner_all), "its mode is 0700, and only 0600 keeps it private"},
        {"another user's",
         [&] { return running_as_root() && ::chown(key_path().c_str(), 65534, 65534) == 0; },
         "it belongs to user 65534, not to this user (0)"},
        {"a symbolic link",
         [&] {
             write_text(root_.path() / "elsewhere.key", key);
             // The link's target holds the right key with the right mode, so the link itself is
             // the only thing left to refuse.
             fs::permissions(root_.path() / "elsewhere.key", perms::owner_read | perms::owner_write,
                             fs::perm_options::replace);
             fs::remove(key_path());
             fs::create_symlink(root_.path() / "elsewhere.key", key_path());
             return true;
         },
         "it is a symbolic link"},
        {"a folder",
         [&] {
             fs::remove(key_path());
             fs::create_directory(key_path());
             return true;
         },
         "it is not a regular file"},
        {"a pipe",
         [&] {
             fs::remove(key_path());
             return ::mkfifo(key_path().c_str(), 0600) == 0;
         },
         "it is not a regular file"},
    };
    for (const auto& c : cases) {
        // The case before may have left a link, a folder or a pipe: writing over it would change
        // the link's target, fail on the folder or wait for a reader of the pipe.
        fs::remove_all(key_path());
        write_text(key_path(), key);
        // A newly written file gets its mode from the umask, often 0644, which would itself be
        // refused.
        fs::permissions(key_path(), perms::owner_read | perms::owner_write, fs::perm_options::replace);
        // Shows that the restored key works, so the refusal below can only come from what the case
        // arranges.
        ASSERT_TRUE(protection()->unprotect(*blob).ok()) << c.name << ": the trusted key opens";
        // Giving a file away needs root, so under an ordinary account that case is skipped and the
        // rest still run. This is also why its expected text can name user 0.
        if (!c.arrange()) {
            std::cout << "not arranged here: " << c.name << "\n";
            continue;
        }
        struct stat before {};
        // lstat describes a symbolic link itself, where stat would describe its target.
        ASSERT_EQ(::lstat(key_path().c_str(), &before), 0) << c.name;

        const auto opened = protection()->unprotect(*blob);
        ASSERT_FALSE(opened.ok()) << c.name;
        EXPECT_EQ(opened.error(), prefix + c.reason) << c.name;
        const auto protected_again = protection()->protect(bytes_of("new"));
        ASSERT_FALSE(protected_again.ok()) << c.name;
        EXPECT_EQ(protected_again.error(), prefix + c.reason) << c.name;

        struct stat after {};
        ASSERT_EQ(::lstat(key_path().c_str(), &after), 0) << c.name;
        // A replacement put in place by a rename would have another inode; the mode compared next
        // also includes the file type.
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name << ": the file is left as it is";
        EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
        EXPECT_EQ(after.st_uid, before.st_uid) << c.name;
    }
}

struct Filesystem {
    const char* name;
    bool rename_refusing_to_replace;
    bool hard_links;
};

const Filesystem kFilesystems[] = {
    {"every way to publish", true, true},
    {"no rename that refuses to replace", false, true},
    {"no hard links either", false, false},
};

// Whichever way publishing takes, concurrent first uses settle on one
// private key, a key another instance published first is never replaced,
// and nothing is left beside the key.
TEST_F(KeyFile, PublishingNeverReplacesAKeyPublishedFirst) {
    for (const auto& filesystem : kFilesystems) {
        publishing.rename_refusing_to_replace = filesystem.rename_refusing_to_replace;
        publishing.hard_links = filesystem.hard_links;

        fs::remove_all(folder());
        constexpr int kThreads = 8;
        // Each thread writes only its own slot, so no lock is needed, and a slot that was never
        // filled would fail the check below.
        std::vector<Result<platform::Bytes>> blobs(kThreads, Failure{"not run"});
        {
            // The threads are joined when this inner scope ends, so every blob is complete before
            // it is read.
            std::vector<std::jthread> threads;
            for (int i = 0; i < kThreads; ++i)
                threads.emplace_back([&, i] { blobs[i] = protection()->protect(bytes_of("same")); });
        }
        for (const auto& blob : blobs) {
            ASSERT_TRUE(blob.ok()) << filesystem.name << ": " << blob.error();
            // A thread that had sealed its blob with a key of its own, after losing the race,
            // would fail here: only the key left on disk opens it.
            EXPECT_TRUE(protection()->unprotect(*blob).ok()) << filesystem.name;
        }
        EXPECT_EQ(folder_entries(), std::vector<std::string>{"protection.key"}) << filesystem.name;
        struct stat st {};
        ASSERT_EQ(::stat(key_path().c_str(), &st), 0);
        // The mask drops the file type but keeps the special bits: a regular file's 0100600
        // becomes 0600.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << filesystem.name;
        EXPECT_EQ(st.st_size, 32) << filesystem.name;

        fs::remove_all(folder());
        // A recognisable key of the full 32 bytes, so the file's content tells who published it.
        const std::string competitors_key(32, 'k');
        {
            std::lock_guard lock(publishing.mutex);
            publishing.competitor = [&] {
                // O_EXCL makes this fail if a key is already there, so it also proves that the
                // competitor came first.
                const int fd = ::open(key_path().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::write(fd, competitors_key.data(), competitors_key.size()), 32);
                ::close(fd);
            };
        }
        const auto blob = protection()->protect(bytes_of("after the competitor"));
        ASSERT_TRUE(blob.ok()) << filesystem.name << ": " << blob.error();
        EXPECT_EQ(read_text(key_path()), competitors_key) << filesystem.name;
        // The blob opens with the competitor's key, so protect() adopted the key it found and did
        // not seal with its own.
        EXPECT_TRUE(protection()->unprotect(*blob).ok()) << filesystem.name;
        EXPECT_EQ(folder_entries(), std::vector<std::string>{"protection.key"}) << filesystem.name;
    }
}

// A write killed while publishing leaves its temporary file; the next
// publication removes it, but never one that a live writer still holds.
TEST_F(KeyFile, PublishingRemovesTemporariesThatNoWriterHolds) {
    fs::create_directories(folder());
    const auto stale = folder() / ".vantorel-abcdefghij.part";
    const auto held = folder() / ".vantorel-0123456789.part";
    const auto unrelated = folder() / ".vantorel-ABCDEFGHIJ.part";
    for (const auto& path : {stale, held, unrelated}) write_text(path, "left behind");
    const int holder = ::open(held.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    // flock locks belong to the open file, not the process, so this descriptor conflicts with one
    // the code under test opens, just as another process's would.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    // No key exists yet, so this call has to publish one, and that sets off the removal.
    ASSERT_TRUE(protection()->protect(bytes_of("payload")).ok());
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(held));
    EXPECT_TRUE(fs::exists(unrelated)) << "only names the program makes are its temporaries";
    ::close(holder);
}

}  // namespace
}  // namespace vantorel::testing
