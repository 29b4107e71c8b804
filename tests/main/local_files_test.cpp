/*
 * Runs the host's file commands (pick, read, save, open, upload) through real command bodies on
 * real files below a scratch folder, and checks answers, recorded dialog requests and what is left
 * on disk. Reading and uploading depend on state built up earlier in a test: a path counts only
 * once a dialog has answered it, so hand_over or a save comes first. Refusals are compared by
 * their exact error text. A second fixture wraps the file system to change the disk between the
 * host's check of a file and its open.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <utility>

#include "core/os_error.hpp"
#include "host_fixture.hpp"

namespace vantorel::testing {
namespace {

using LocalFiles = HostFixture;

TEST_F(LocalFiles, PickFileOffersOneFilterAndAnswersThePath) {
    // The answers are used up in order: the first pick gets the path, the second is cancelled.
    dialogs().answers = {scratch() / "\xe5\x9b\xbe photo.PNG", std::nullopt};
    const auto picked = host().pick_file("\xe9\x80\x89\xe6\x8b\xa9", {".png", " JPG ", ".", ""});
    EXPECT_EQ(picked.value(), (scratch() / "\xe5\x9b\xbe photo.PNG").string());
    ASSERT_EQ(dialogs().opened.size(), 1u);
    EXPECT_EQ(dialogs().opened[0].title, "\xe9\x80\x89\xe6\x8b\xa9");
    // Extensions are tidied before they reach the dialog: the leading dot and outer spaces go, the
    // case stays, and an entry with nothing left is dropped. So ".png" gives "*.png", " JPG "
    // gives "*.JPG", and "." and "" give no pattern at all.
    EXPECT_EQ(dialogs().opened[0].filters, (std::vector<platform::FileFilter>{{"Allowed", {"*.png", "*.JPG"}}}));

    EXPECT_EQ(host().pick_file("t", {}).value(), std::nullopt) << "cancel is no failure";
    // A cancelled dialog is recorded as well, so its request stands at index 1. With no extensions
    // asked for, the filter falls back to one that matches everything.
    EXPECT_EQ(dialogs().opened[1].filters, (std::vector<platform::FileFilter>{{"All Files", {"*"}}}));
}

TEST_F(LocalFiles, ChosenPathsThatAreNotUtf8AreAnsweredWithReplacements) {
    // The byte ff can't occur in UTF-8, yet it is a legal byte in a Linux file name. In the
    // answered text it becomes U+FFFD, the three bytes ef bf bd.
    const fs::path odd = scratch() / "bad\xff name.png";
    fs::create_directories(scratch());
    // One answer for the pick and one for the save below; both commands must treat the path alike.
    dialogs().answers = {odd, odd};
    EXPECT_EQ(host().pick_file("t", {}).value(), scratch().string() + "/bad\xef\xbf\xbd name.png");

    const auto saved = host().save_download_file("x.png", {7});
    EXPECT_EQ(saved.value(), scratch().string() + "/bad\xef\xbf\xbd name.png");
    EXPECT_EQ(read_text(odd), "\x07") << "the file is written at the path the user chose";
}

TEST_F(LocalFiles, ReadLocalFileReportsNamesTypeAndBytes) {
    // The length is given because the content starts with a zero byte: built from the bare
    // literal, the string would stop there and be empty, and the comparison below would prove
    // nothing about binary data.
    const std::string content("\x00\xff\x10 binary", 9);
    // One file to read and the payload expected for it. The file is relative to the scratch
    // folder; override_name is passed to the command, where no name and an empty name both fall
    // back to the file's own. The original name stays that of the file on disk even when an
    // override is given.
    struct Case {
        std::string name;
        fs::path file;
        std::optional<std::string> override_name;
        std::string file_name;
        std::string original;
        std::string mime;
    };
    // The type follows the extension whatever its case, so "one.PNG" is image/png, and a name
    // without an extension gets the general application/octet-stream.
    const std::vector<Case> cases{
        {"image", "\xe5\x9b\xbe\xe7\x89\x87 one.PNG", std::nullopt, "\xe5\x9b\xbe\xe7\x89\x87 one.PNG",
         "\xe5\x9b\xbe\xe7\x89\x87 one.PNG", "image/png"},
        {"override", "clip.mp4", "renamed.mp4", "renamed.mp4", "clip.mp4", "video/mp4"},
        {"empty override", "voice.mp3", "", "", "voice.mp3", "audio/mpeg"},
        {"no extension", "README", std::nullopt, "README", "README", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        write_text(scratch() / c.file, content);
        // Without this the read below would answer ENOENT although the file exists.
        hand_over(scratch() / c.file);
        const auto payload = host().read_local_file((scratch() / c.file).string(), c.override_name);
        ASSERT_TRUE(payload.ok()) << c.name << ": " << payload.error();
        EXPECT_EQ(payload->file_name, c.file_name) << c.name;
        EXPECT_EQ(payload->original_file_name, c.original) << c.name;
        EXPECT_EQ(payload->mime_type, c.mime) << c.name;
        EXPECT_EQ(std::string(payload->bytes.begin(), payload->bytes.end()), content) << c.name;
    }

    write_text(scratch() / "empty.txt", "");
    hand_over(scratch() / "empty.txt");
    // An empty file is a successful read of no bytes, not a failure.
    EXPECT_TRUE(host().read_local_file((scratch() / "empty.txt").string(), std::nullopt)->bytes.empty());
}

TEST_F(LocalFiles, ReadLocalFileFailures) {
    fs::create_directories(scratch() / "folder");
    write_text(scratch() / "file", "x");
    // Both are handed over so that the failures below come from what the paths are, not from a
    // missing hand-over: the folder has to reach EISDIR instead of stopping at ENOENT.
    hand_over(scratch() / "folder");
    hand_over(scratch() / "file");
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "invalid_file_name"},
        {"/", "invalid_file_name"},
        {"..", "invalid_file_name"},
        {(scratch() / "..").string(), "invalid_file_name"},
        {(scratch() / "bad\xff").string(), "invalid_file_name"},
        {(scratch() / "missing.png").string(), os_error_text(ENOENT)},
        {(scratch() / "folder").string(), os_error_text(EISDIR)},
        // The host resolves a path before it opens anything, and a path that
        // resolves to nothing was never handed over.
        {(scratch() / "file" / "inner").string(), os_error_text(ENOENT)},
    };
    // The override "x" is a valid name, yet the first five paths still fail: the path itself must
    // end in a usable UTF-8 file name, and an override doesn't make up for it.
    for (const auto& [path, failure] : cases) EXPECT_EQ(host().read_local_file(path, "x").error(), failure) << path;

    // GTEST_SKIP leaves the test at once, so the one check that root would fail comes last, after
    // the others have run.
    if (running_as_root()) GTEST_SKIP() << "root reads files of mode 000";
    fs::permissions(scratch() / "file", fs::perms::none);
    // The file was handed over while still readable. EACCES instead of ENOENT shows that the read
    // got past the hand-over check and failed on the permissions.
    EXPECT_EQ(host().read_local_file((scratch() / "file").string(), std::nullopt).error(), os_error_text(EACCES));
}

// Only what the user handed over in this run can be read: chosen in the open
// or save dialog. A pipe or device handed over is refused at once; a link
// counts for the file it leads to now.
TEST_F(LocalFiles, ReadsOnlyFilesTheUserHandedOver) {
    fs::create_directories(scratch());
    write_text(scratch() / "chosen.png", "chosen");
    write_text(scratch() / "secret.txt", "secret");
    fs::create_symlink(scratch() / "secret.txt", scratch() / "link-to-secret.png");
    fs::create_symlink(scratch() / "chosen.png", scratch() / "link-to-chosen.png");
    write_text(scratch() / "moved.png", "moved");
    fs::create_symlink(scratch() / "moved.png", scratch() / "moving-link.png");
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
    // A host that opened it plainly would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((scratch() / "pipe.wav").c_str(), 0600), 0);
    hand_over(scratch() / "chosen.png");
    hand_over(scratch() / "pipe.wav");
    // This device never reaches an end, so reading it whole would not finish; it has to be refused
    // by its kind.
    hand_over("/dev/zero");
    hand_over(scratch() / "moving-link.png");
    // Re-pointed after it was handed over: the link now leads elsewhere.
    fs::remove(scratch() / "moving-link.png");
    // The hand-over covered moved.png, where the link led at that time. The same link text now
    // resolves to secret.txt, which was never chosen, so the case below expects a refusal.
    fs::create_symlink(scratch() / "secret.txt", scratch() / "moving-link.png");

    // A file that exists but was not handed over gives the same answer as one that doesn't exist,
    // so the error does not tell the page which of the two it met.
    const std::string missing = os_error_text(ENOENT);
    // Paths are compared after they are resolved: a link or a "." on the way to chosen.png still
    // reads it, while a detour through ".." to secret.txt gains nothing.
    const struct {
        fs::path path;
        std::string failure;  // empty: read
    } cases[] = {
        {scratch() / "chosen.png", ""},
        {scratch() / "link-to-chosen.png", ""},
        {scratch() / "." / "chosen.png", ""},
        {scratch() / "secret.txt", missing},
        {scratch() / "link-to-secret.png", missing},
        {scratch() / "moving-link.png", missing},
        {scratch() / ".." / "scratch" / "secret.txt", missing},
        {"chosen.png", missing},
        {scratch() / "pipe.wav",
         "not a regular file (a pipe, socket or device cannot be read): " + (scratch() / "pipe.wav").string()},
        {"/dev/zero", "not a regular file (a pipe, socket or device cannot be read): /dev/zero"},
    };
    for (const auto& c : cases) {
        const auto read = host().read_local_file(c.path.string(), std::nullopt);
        if (c.failure.empty()) {
            ASSERT_TRUE(read.ok()) << c.path << ": " << read.error();
            // The readable cases are different spellings of one file, so they share this content.
            EXPECT_EQ(std::string(read->bytes.begin(), read->bytes.end()), "chosen") << c.path;
        } else {
            // The word "read" stands in for a success, so that error() is asked only of a failed
            // result and a wrongly allowed read shows up in the message.
            EXPECT_EQ(read.ok() ? "read" : read.error(), c.failure) << c.path;
        }
    }

    // Saving hands the written file over too.
    dialogs().answers = {scratch() / "saved.bin"};
    ASSERT_TRUE(host().save_download_file("saved.bin", {1, 2}).ok());
    EXPECT_TRUE(host().read_local_file((scratch() / "saved.bin").string(), std::nullopt).ok());
}

// The real file system, with a change made to the disk just before the
// first open: what another process could do between the check and the open.
class SwappingFileSystem final : public platform::FileSystem {
public:
    // The swap is held by reference because the host, and this object with it, is built during the
    // first hand-over, before the test has assigned the swap it wants.
    SwappingFileSystem(std::unique_ptr<platform::FileSystem> real, std::function<void()>& swap)
        : real_(std::move(real)), swap_(swap) {}

    Result<std::vector<std::uint8_t>> read_file(const fs::path& path) const override { return real_->read_file(path); }
    Result<std::unique_ptr<platform::ReadableFile>> open_for_reading(const fs::path& path) const override {
        swap_now();
        return real_->open_for_reading(path);
    }
    // Passed on without a swap, so the check sees the disk as it was; only the two open calls
    // change it first.
    Result<platform::EntryStatus> entry_status(const fs::path& path) const override {
        return real_->entry_status(path);
    }
    Result<platform::OpenedFile> open_unfollowed(const fs::path& path) const override {
        swap_now();
        return real_->open_unfollowed(path);
    }
    bool exists(const fs::path& path) const override { return real_->exists(path); }
    bool is_folder(const fs::path& path) const override { return real_->is_folder(path); }
    Result<void> create_folders(const fs::path& folder) const override { return real_->create_folders(folder); }
    Result<void> write_file_atomically(const fs::path& path, std::span<const std::uint8_t> bytes,
                                       platform::WriteMode mode) const override {
        return real_->write_file_atomically(path, bytes, mode);
    }
    Result<void> remove_file(const fs::path& path) const override { return real_->remove_file(path); }

private:
    // The function is taken out before it is called, so it runs once and leaves swap_ empty, which
    // the test checks afterwards. A further open without a newly assigned swap would call an empty
    // std::function and throw.
    void swap_now() const { std::exchange(swap_, nullptr)(); }

    std::unique_ptr<platform::FileSystem> real_;
    std::function<void()>& swap_;
};

// make_host calls make_file_system on first use, after construction, so the virtual call reaches
// this override.
class SwappedFiles : public HostFixture {
protected:
    std::unique_ptr<platform::FileSystem> make_file_system() override {
        return std::make_unique<SwappingFileSystem>(HostFixture::make_file_system(), swap_);
    }
    // Assigned after the hand-over and used up by the next open. It is empty while a file is
    // handed over, so picking must not open anything through the file system.
    std::function<void()> swap_;
};

// A handed-over file is opened as the file that was checked: a link, file or
// folder put in its place after the check gives nothing else away, to a read
// or to an upload.
TEST_F(SwappedFiles, ALinkOrFileSwappedInAfterTheCheckIsNeverRead) {
    const std::string missing = os_error_text(ENOENT);
    // The error for a link found where the checked file used to be. A different regular file, or
    // one reached through a swapped folder, ends in ENOENT instead.
    const std::string link_loop = os_error_text(ELOOP);
    const auto replace_with_link = [](const fs::path& at, const fs::path& target) {
        // The original is moved aside first, since a link can't be created under a name that is
        // taken: "dir" becomes "dir.before", and "dir" is then the link.
        fs::rename(at, fs::path(at) += ".before");
        fs::create_symlink(target, at);
    };
    // In the folder case the last name, elsewhere/chosen.png, is itself a regular file, so
    // refusing a link in the last place alone would not catch it.
    const struct {
        const char* name;
        const char* handed_over;  // inside the case's folder, which holds chosen.png, secret.txt and dir/chosen.png
        const char* read_as;      // the path text the page sends
        std::function<void(const fs::path& folder)> swap;
        std::string failure;  // empty: reads "chosen"
    } cases[] = {
        {"nothing swapped", "chosen.png", "chosen.png", [](const fs::path&) {}, ""},
        {"the link read through re-pointed", "chosen.png", "link.png",
         [](const fs::path& folder) {
             fs::remove(folder / "link.png");
             // The read must still give "chosen": the link was resolved during the check, and what
             // is opened is the file it led to then, so re-pointing it afterwards has no effect.
             fs::create_symlink(folder / "secret.txt", folder / "link.png");
         },
         ""},
        {"the file replaced by a link", "chosen.png", "chosen.png",
         [&](const fs::path& folder) { replace_with_link(folder / "chosen.png", folder / "secret.txt"); }, link_loop},
        {"the file replaced by another file", "chosen.png", "chosen.png",
         [](const fs::path& folder) { fs::rename(folder / "secret.txt", folder / "chosen.png"); }, missing},
        {"a folder on the way replaced by a link", "dir/chosen.png", "dir/chosen.png",
         [&](const fs::path& folder) { replace_with_link(folder / "dir", folder / "elsewhere"); }, missing},
    };
    int number = 0;
    for (const auto& c : cases) {
        for (const bool upload : {false, true}) {
            // A swap alters its folder for good, so the read and the upload of a case get one
            // each: the second case uses folders 3 and 4.
            const fs::path folder = scratch() / std::to_string(++number);
            fs::create_directories(folder / "dir");
            fs::create_directories(folder / "elsewhere");
            write_text(folder / "chosen.png", "chosen");
            write_text(folder / "dir" / "chosen.png", "chosen");
            write_text(folder / "secret.txt", "secret");
            write_text(folder / "elsewhere" / "chosen.png", "secret");
            fs::create_symlink(folder / "chosen.png", folder / "link.png");
            hand_over(folder / c.handed_over);
            // The folder is copied into the function and the case is only referred to, which holds
            // because the swap runs within this pass of the loop.
            swap_ = [&c, folder] { c.swap(folder); };
            const std::string path = (folder / c.read_as).string();
            if (upload) {
                // Nothing listens at the gateway: getting as far as sending
                // means the file was accepted.
                auto sent = host().upload_asset_native({kGatewayUrl, "t", path, "a.png", "image"}, {});
                const std::string outcome = sent.ok() ? "sent" : sent.error();
                if (c.failure.empty())
                    EXPECT_TRUE(outcome.starts_with("error sending request")) << c.name << ": " << outcome;
                else
                    EXPECT_EQ(outcome, c.failure) << c.name << " (upload)";
            } else {
                const auto read = host().read_local_file(path, std::nullopt);
                const std::string outcome =
                    read.ok() ? std::string(read->bytes.begin(), read->bytes.end()) : read.error();
                EXPECT_EQ(outcome, c.failure.empty() ? "chosen" : c.failure) << c.name;
            }
            // A swap still in place means that no open took place, so the case would have passed
            // or failed without testing the gap between check and open.
            EXPECT_FALSE(swap_) << c.name << ": nothing was opened";
        }
    }
}

// The relay reaches only files the user handed over and only the configured
// gateway's origin; the file is judged first.
TEST_F(LocalFiles, RelayReachesOnlyHandedOverFilesAndTheGateway) {
    fs::create_directories(scratch());
    write_text(scratch() / "chosen.png", "x");
    write_text(scratch() / "other.png", "y");
    ASSERT_EQ(::mkfifo((scratch() / "pipe.wav").c_str(), 0600), 0);
    hand_over(scratch() / "chosen.png");
    hand_over(scratch() / "pipe.wav");
    const std::string chosen = (scratch() / "chosen.png").string();
    // Gives the error text, or "sent", which no case here expects: even an allowed call fails, but
    // only in sending.
    const auto upload = [&](const std::string& gateway, const std::string& file) {
        auto answer = host().upload_asset_native({gateway, "t", file, "a.png", "image"}, {});
        return answer.ok() ? std::string("sent") : answer.error();
    };
    const auto post = [&](const std::string& gateway, const std::string& path) {
        auto answer = host().post_json_native({gateway, "t", path, "{}"});
        return answer.ok() ? std::string("sent") : answer.error();
    };
    // Both the file and the gateway are wrong here; the file's error is the one answered, which
    // fixes the order of the two checks.
    EXPECT_EQ(upload("https://elsewhere.example/", (scratch() / "other.png").string()), os_error_text(ENOENT));
    EXPECT_EQ(upload(kGatewayUrl, (scratch() / "pipe.wav").string()),
              "not a regular file (a pipe, socket or device cannot be read): " + (scratch() / "pipe.wav").string());
    EXPECT_EQ(upload("https://elsewhere.example/", chosen), "builder error");
    // Everything before the "@" is user name and password, so the host of this URL is
    // elsewhere.example. Comparing only the beginning of the text with the gateway would let it
    // through.
    EXPECT_EQ(upload("http://127.0.0.1:9@elsewhere.example", chosen), "builder error");
    EXPECT_TRUE(upload(std::string(kGatewayUrl) + "/", chosen).starts_with("error sending request"));
    EXPECT_EQ(post("http://127.0.0.1:8787", "/api/v1/tasks"), "builder error");
    EXPECT_EQ(post("http://localhost:9", "/api/v1/tasks"), "builder error");
    // As a relative URL reference, a path with two leading slashes would name a host called "api".
    // Here it passes the origin check and fails in sending.
    EXPECT_TRUE(post(kGatewayUrl, "//api/v1/tasks").starts_with("error sending request"));
    const auto get = [&](const std::string& gateway) {
        auto answer = host().get_json_native({gateway, "t", "/api/v1/tasks"});
        return answer.ok() ? std::string("sent") : answer.error();
    };
    EXPECT_EQ(get("http://localhost:9"), "builder error");
    EXPECT_EQ(get("https://elsewhere.example"), "builder error");
    EXPECT_TRUE(get(kGatewayUrl).starts_with("error sending request"));
}

TEST_F(LocalFiles, SaveWritesTheChosenPathAndAsksTheDialogAsSpecified) {
    fs::create_directories(downloads());
    const fs::path target = scratch() / "\xe7\xbb\x93\xe6\x9e\x9c result.png";
    fs::create_directories(scratch());
    dialogs().answers = {target};
    const std::vector<std::uint8_t> bytes{0, 1, 2, 255};
    const auto saved = host().save_download_file("name/with:odd*chars?.png", bytes);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(*saved, target.string());
    // The length is needed again because the first byte is zero. Together, 0 and 255 show that the
    // bytes are written without any text conversion.
    EXPECT_EQ(read_text(target), std::string("\x00\x01\x02\xff", 4));

    ASSERT_EQ(dialogs().saved.size(), 1u);
    const auto& request = dialogs().saved[0];
    EXPECT_EQ(request.title, std::nullopt);
    EXPECT_EQ(request.initial_name, "name/with:odd*chars?.png") << "given to the dialog unchanged";
    EXPECT_EQ(request.start_folder, downloads());
    EXPECT_EQ(request.filters, (std::vector<platform::FileFilter>{{"All Files", {"*"}}}));
    EXPECT_FALSE(fs::exists(preferences_file())) << "saving never writes the preferences";
}

TEST_F(LocalFiles, ReplacingKeepsPermissionsAndAFailedSaveKeepsTheOldFile) {
    const fs::path target = scratch() / "keep.bin";
    write_text(target, "old content");
    // Mode 0640 is neither the 0644 a new file commonly gets under umask 022 nor the 0600 of a
    // private temporary, so finding it afterwards points to the old file's permissions.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    dialogs().answers = {target};
    ASSERT_TRUE(host().save_download_file("keep.bin", {'n', 'e', 'w'}).ok());
    EXPECT_EQ(read_text(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // The first target lies in a folder that doesn't exist, which saving does not create; the
    // second is itself a folder.
    dialogs().answers = {scratch() / "no such folder" / "x.bin", scratch()};
    EXPECT_EQ(host().save_download_file("x.bin", {1}).error(), os_error_text(ENOENT));
    EXPECT_EQ(host().save_download_file("x.bin", {1}).error(), os_error_text(EISDIR));

    if (running_as_root()) GTEST_SKIP() << "root writes into read-only folders";
    // The folder takes no new entries now, while the target stays writable to its owner. Writing
    // in place would succeed, so EACCES shows that the new content first goes into another file
    // beside it.
    fs::permissions(scratch(), fs::perms::owner_read | fs::perms::owner_exec);
    dialogs().answers = {target};
    EXPECT_EQ(host().save_download_file("keep.bin", {'x'}).error(), os_error_text(EACCES));
    // Write permission comes back because entries can't be removed from a folder without it.
    fs::permissions(scratch(), fs::perms::owner_all);
    EXPECT_EQ(read_text(target), "new");
}

TEST_F(LocalFiles, SaveLeavesNoTemporaryFiles) {
    fs::create_directories(scratch());
    // 3 MiB and 17 bytes is no multiple of a usual block size, so a copy in blocks has to end with
    // a partial one.
    const std::vector<std::uint8_t> large(3 * 1024 * 1024 + 17, 0xAB);
    dialogs().answers = {scratch() / "big.bin", scratch() / "big.bin"};
    ASSERT_TRUE(host().save_download_file("big.bin", large).ok());
    // Saving no bytes over the large file must leave an empty file, with nothing of the old
    // content.
    ASSERT_TRUE(host().save_download_file("big.bin", {}).ok());
    EXPECT_EQ(fs::file_size(scratch() / "big.bin"), 0u);
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(scratch())) names.push_back(entry.path().filename());
    // The iterator leaves out only "." and "..", so a leftover temporary would show up here even
    // under a hidden name.
    EXPECT_EQ(names, std::vector<fs::path>{"big.bin"});
}

TEST_F(LocalFiles, OpenPathOpensFoldersAndRevealsEverythingElse) {
    fs::create_directories(scratch() / "\xe6\x96\x87\xe4\xbb\xb6 folder");
    write_text(scratch() / "a file.txt", "x");
    const std::vector<std::pair<fs::path, std::string>> cases{
        {scratch() / "\xe6\x96\x87\xe4\xbb\xb6 folder", "folder"},
        {scratch() / "a file.txt", "item"},
        {scratch() / "missing; rm -rf ~", "item"},
        {"/", "folder"},
    };
    for (const auto& [path, kind] : cases) {
        EXPECT_TRUE(open_path(path.string()).ok()) << path;
        // The path must arrive unchanged, including the missing one with spaces and a semicolon,
        // which a shell would split into commands. A path that doesn't exist goes to show_item,
        // like a file.
        EXPECT_EQ(file_manager().calls.back(), std::make_pair(kind, path)) << path;
    }

    EXPECT_EQ(open_path("").error(), os_error_text(ENOENT));
    // From here on the recorder fails each call, and its text has to come back through open_path
    // unaltered.
    file_manager().failure = "Operation not supported";
    EXPECT_EQ(open_path(scratch().string()).error(), "Operation not supported");
}

}  // namespace
}  // namespace vantorel::testing
