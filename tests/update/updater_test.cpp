// The check and the install against a release host on loopback, with
// packages signed by the real minisign program and an installation in a
// temporary folder: what gets installed, and that nothing else ever is.

#include "update/updater.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <span>

#include "platform/posix/disk.hpp"
#include "support/loopback_server.hpp"
#include "minisign_keys.hpp"
#include "tarball.hpp"
#include "support/temporary_directory.hpp"
#include "update/installation.hpp"
#include "update/service.hpp"
#include "update/archive.hpp"
#include "update/signature.hpp"

namespace vantorel::update {
namespace {

namespace fs = std::filesystem;
using vantorel::testing::LoopbackServer;
using testing::MinisignKey;
using vantorel::testing::read_text;
using testing::Tarball;
using testing::to_base64;
using vantorel::testing::write_text;
using namespace std::chrono_literals;

// Lists one level, without descending, and includes names that start with a dot, which is how
// leftover temporaries show up. A set makes comparisons independent of the order the folder is
// read in.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The self-check of a new version, heard rather than run: the test packages
// hold no real program.
class FakePrograms final : public platform::Programs {
public:
    // Records the call as the program and its arguments joined by spaces, as in "<folder>/vantorel
    // --self-check", and starts no process. The call is recorded before the verdict is looked at,
    // so failing runs are seen too.
    Result<void> run(const fs::path& program, std::span<const std::string> arguments,
                     std::chrono::milliseconds) override {
        std::string call = program.string();
        for (const auto& argument : arguments) call += " " + argument;
        calls.push_back(call);
        // What it finds is what lies beside it now, while it is unpacked.
        if (verdict) return *verdict;
        return {};
    }

    std::vector<std::string> calls;
    // Unset means that a run succeeds. A failure stays in force for later runs until the test
    // resets it.
    std::optional<Failure> verdict;
};

// Sets up an installation of 1.3.2 under root_ and a release host that answers from files_. Tests
// publish a package, get an offer with offered() and pass it to install(), then look at the
// folder. Version, package and signature are given to publish() separately, so a test can make any
// of them disagree with the others.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        write_text(root_ / "versions/1.3.2" / kProgramName, "program 1.3.2");
        // The target is relative to root_, and read_symlink returns that text as it stands, so
        // tests compare with "versions/1.3.2" and not with a full path.
        fs::create_directory_symlink("versions/1.3.2", root_ / "current");
        settings_.endpoint = server_.url() + "/latest.json";
        settings_.public_key = key_.public_key_setting();
        settings_.running_version = "1.3.2";
        settings_.target_keys = {"linux-x86_64"};
    }

    // A package of `version` as the release script lays it out; `extra` adds entries.
    fs::path make_package(const std::string& version, const std::function<void(Tarball&)>& extra = nullptr,
                          const std::string& top = "") {
        // For version 1.3.3 the entries lie under "vantorel-1.3.3/" in a file named
        // "vantorel-1.3.3-linux-x86_64.tar.gz". The file name depends on the version alone, so a
        // second call for the same version overwrites the first package.
        const auto folder = (top.empty() ? "vantorel-" + version : top) + "/";
        const auto path = folder_.path() / ("vantorel-" + version + "-linux-x86_64.tar.gz");
        Tarball tarball(path);
        tarball.folder(folder)
            .file(folder + kProgramName, "program " + version, 0755)
            .file(folder + "icon.png", "icon")
            .file(folder + "install", "#!/bin/sh\n", 0755);
        // Extra entries come after the regular ones, so the package is complete in all other
        // respects and a refusal can be put down to the extra entry.
        if (extra) extra(tarball);
        // The tarball is closed as the function returns, so callers can sign and read the file at
        // once.
        return path;
    }

    // The signature the release script makes: its trusted comment names the
    // version and the platform key.
    std::string release_signature(const fs::path& package, const std::string& version,
                                  const std::string& target = "linux-x86_64", bool legacy = false) {
        // For 1.3.3 the trusted comment is "vantorel 1.3.3 linux-x86_64". The install compares it
        // with the version offered and the key its entry was found under.
        return key_.sign(package, legacy, "vantorel " + version + " " + target);
    }

    // Serves `package` with its signature in the manifest.
    void publish(const std::string& version, const fs::path& package, const std::string& signature_file) {
        // The package is read now, so changing the file on disk later does not change what the
        // host serves. The manifest carries the whole signature file in Base64.
        const auto name = package.filename().string();
        serve("/" + name, read_text(package));
        serve("/latest.json", R"({"version": ")" + version + R"(", "pub_date": "2025-03-07T01:05:03Z",
            "platforms": {"linux-x86_64": {"url": ")" + server_.url() + "/" + name + R"(", "signature": ")" +
                                  to_base64(signature_file) + R"("}}})");
    }

    void serve(const std::string& path, std::string body) {
        // The server's handler reads files_ on a thread of its own, hence the lock. Serving a path
        // again replaces its earlier body.
        const std::lock_guard lock(mutex_);
        files_[path] = std::move(body);
    }

    Result<std::optional<Offer>> check() { return check_for_update(settings_, 15000ms); }

    Offer offered() {
        auto offer = check();
        // A fatal assertion cannot be used in a function that returns a value, so a missing offer
        // is recorded as a failure and an empty Offer goes back to the caller.
        EXPECT_TRUE(offer.ok() && offer->has_value()) << (offer ? "no offer" : offer.error());
        return offer && offer->has_value() ? **offer : Offer{};
    }

    // Runs the install with the fixture's settings, disk and fake programs, and turns the download
    // events into text that a test can compare. Without an events argument they go to a local list
    // and are dropped.
    Result<fs::path> install(const Offer& offer, std::vector<std::string>* events = nullptr) {
        std::vector<std::string> ignored;
        auto& seen = events ? *events : ignored;
        DownloadEvents sink{
            [&](std::optional<std::uint64_t> length) {
                // A download of unknown length is written as "Started -".
                seen.push_back("Started " + (length ? std::to_string(*length) : std::string("-")));
            },
            [&](std::uint64_t) {
                // The number of progress calls depends on how the data arrives, so a run of them
                // is recorded as one "Progress".
                if (seen.empty() || seen.back() != "Progress") seen.push_back("Progress");
            },
            [&] { seen.push_back("Finished"); }};
        return download_and_install(settings_, offer, executable_, *disk_, programs_, sink);
    }

    // Checks that 1.3.2 is still current, is the one version present and has its program
    // unchanged, and that no temporary is left in root_. `what` names the case in the failure
    // message.
    void expect_untouched(const std::string& what) {
        EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/1.3.2") << what;
        EXPECT_EQ(names_in(root_ / "versions"), std::set<std::string>{"1.3.2"}) << what;
        EXPECT_EQ(read_text(root_ / "current" / kProgramName), "program 1.3.2") << what;
        // The lock file stays; no download or unpacking folder does.
        for (const auto& name : names_in(root_)) {
            EXPECT_TRUE(name == "current" || name == "versions" || name == ".lock") << what << ": " << name;
        }
    }

    // The order of these members matters: root_, executable_ and key_ are built from folder_, so
    // it has to come first.
    vantorel::testing::TemporaryDirectory folder_;
    fs::path root_ = folder_.path() / "data/vantorel";
    // Stands for the program that is running. Tests move it to the new version's folder to act out
    // a restart after an update.
    fs::path executable_ = root_ / "versions/1.3.2" / kProgramName;
    MinisignKey key_{folder_.path(), "release"};
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
    // Declared after mutex_ and files_, which its handler uses, so the server is destroyed before
    // them and no request can reach members that are gone.
    LoopbackServer server_{[this](const httplib::Request& request, httplib::Response& response) {
        const std::lock_guard lock(mutex_);
        const auto found = files_.find(request.path);
        if (found == files_.end()) {
            // An unpublished manifest is answered with 204, which the check takes as no update.
            // Any other unknown path gets 404, which is an error.
            response.status = request.path == "/latest.json" ? 204 : 404;
            return;
        }
        response.set_content(found->second, "application/octet-stream");
    }};
    UpdaterSettings settings_;
    std::unique_ptr<platform::Disk> disk_ = platform::posix::make_disk();
    FakePrograms programs_;
};

TEST_F(UpdaterTest, CheckOffersOnlyANewerVersionForThisPlatform) {
    // Nothing has been served yet, so the host answers 204: a successful check without an offer,
    // not a failure.
    const auto nothing_published = check();
    ASSERT_TRUE(nothing_published.ok()) << nothing_published.error();
    EXPECT_FALSE(nothing_published->has_value());

    const auto package = make_package("1.3.3");
    publish("1.3.3", package, release_signature(package, "1.3.3"));
    const auto offer = offered();
    EXPECT_EQ(offer.version.text(), "1.3.3");
    EXPECT_EQ(offer.package.url, server_.url() + "/" + package.filename().string());

    // The running version now equals the published one, and an equal version is not an update.
    settings_.running_version = "1.3.3";
    const auto same = check();
    ASSERT_TRUE(same.ok());
    EXPECT_FALSE(same->has_value());

    settings_.running_version = "1.3.2";
    // A newer version that has no entry for this platform is an error that names the keys looked
    // for, not a quiet "no update".
    serve("/latest.json", R"({"version": "1.3.3", "platforms": {"windows-x86_64": {"url": "u", "signature": "s"}}})");
    const auto elsewhere = check();
    ASSERT_FALSE(elsewhere.ok());
    EXPECT_TRUE(elsewhere.error().starts_with("None of the fallback platforms [\"linux-x86_64\"]")) << elsewhere.error();

    // This manifest has no platforms and puts url and signature at the top level. Both are
    // present, so the date is what gets it refused.
    serve("/latest.json", R"({"version": "1.3.3", "pub_date": "7 March", "url": "u", "signature": "s"})");
    const auto bad_date = check();
    ASSERT_FALSE(bad_date.ok());
    EXPECT_EQ(bad_date.error(), "invalid value for `pub_date`: expected a date of the form YYYY-MM-DD");

    serve("/latest.json", R"({"version": "1.3.3", "url": "u"})");
    const auto unsigned_manifest = check();
    ASSERT_FALSE(unsigned_manifest.ok());
    EXPECT_EQ(unsigned_manifest.error(), "the `signature` field was not set on the updater response");

    // This path is not the manifest path the handler knows, so it gets 404 and the check finds no
    // valid manifest.
    settings_.endpoint = server_.url() + "/missing.json";
    const auto missing = check();
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), kNoValidManifest);
}

TEST_F(UpdaterTest, InstallsAVerifiedPackageAndSwitchesCurrent) {
    const auto package = make_package("1.3.3");
    publish("1.3.3", package, release_signature(package, "1.3.3"));
    std::vector<std::string> events;
    // The offer comes from a real check, so this covers the whole path from the manifest to the
    // switched link.
    const auto program = install(offered(), &events);
    ASSERT_TRUE(program.ok()) << program.error();

    // The announced length is the size of the compressed package, not of what it unpacks to.
    EXPECT_EQ(events, (std::vector<std::string>{"Started " + std::to_string(fs::file_size(package)), "Progress",
                                                "Finished"}));
    // The program is named through `current`, not through versions/1.3.3, so the path holds
    // whichever version the link names.
    EXPECT_EQ(*program, root_ / "current" / kProgramName);
    EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/1.3.3");
    EXPECT_EQ(read_text(*program), "program 1.3.3");
    EXPECT_EQ(names_in(root_ / "versions/1.3.3"), (std::set<std::string>{kProgramName, "icon.png", "install"}));
    EXPECT_EQ(names_in(root_ / "versions"), (std::set<std::string>{"1.3.2", "1.3.3"}));
    // The exact set of names shows that the download, the unpacking folder and the temporary link
    // are gone, while the lock file stays.
    EXPECT_EQ(names_in(root_), (std::set<std::string>{".lock", "current", "versions"}));
}

TEST_F(UpdaterTest, AVersionThatCannotStartIsNeverMadeCurrent) {
    const auto package = make_package("1.3.3");
    publish("1.3.3", package, release_signature(package, "1.3.3"));
    // The package itself is sound and properly signed, so the failing self-check is the one reason
    // left to refuse it.
    programs_.verdict = Failure{"vantorel: error while loading shared libraries: libwebkit2gtk-4.1.so.0"};
    std::vector<std::string> events;
    const auto program = install(offered(), &events);
    ASSERT_FALSE(program.ok());
    EXPECT_EQ(program.error(),
              "the new version cannot start: vantorel: error while loading shared libraries: libwebkit2gtk-4.1.so.0");
    ASSERT_EQ(programs_.calls.size(), 1u);
    // Run where it was unpacked, before it has a place among the versions.
    EXPECT_TRUE(programs_.calls[0].starts_with((root_ / ".staging-").string())) << programs_.calls[0];
    // With the line above, this pins the call to
    // "<root>/.staging-<something>/vantorel-1.3.3/vantorel --self-check". The middle part differs
    // from run to run, so the two ends are checked on their own.
    EXPECT_TRUE(programs_.calls[0].ends_with("/vantorel-1.3.3/vantorel --self-check")) << programs_.calls[0];
    expect_untouched("a program that cannot start");

    // The same package installs once the self-check passes, so the failed attempt left nothing
    // behind that blocks another.
    programs_.verdict.reset();
    const auto retried = install(offered());
    ASSERT_TRUE(retried.ok()) << retried.error();
    EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/1.3.3");
}

TEST_F(UpdaterTest, ThePreviousVersionIsKeptForOneUpdate) {
    for (const std::string version : {"1.3.3", "1.3.4"}) {
        const auto package = make_package(version);
        // The second round signs with the legacy flag set, so both kinds of signature have to be
        // accepted.
        publish(version, package, release_signature(package, version, "linux-x86_64", version == "1.3.4"));
        const auto program = install(offered());
        ASSERT_TRUE(program.ok()) << program.error();
        // The new version runs after the restart.
        executable_ = root_ / "versions" / version / kProgramName;
        settings_.running_version = version;
    }
    EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/1.3.4");
    // The first round leaves 1.3.2 and 1.3.3. The second adds 1.3.4, keeps 1.3.3, which was
    // running, and removes 1.3.2.
    EXPECT_EQ(names_in(root_ / "versions"), (std::set<std::string>{"1.3.3", "1.3.4"}));
}

// Each case puts one flawed release on the host and names the start of the error it must give. The
// check still makes an offer in each of them, so the refusal has to come from the install, and the
// installation must be as it was before.
TEST_F(UpdaterTest, NothingUnverifiedIsEverInstalled) {
    // A second key pair beside the release key; settings_ holds the public half of the release key
    // alone.
    const MinisignKey other(folder_.path(), "other");
    const struct {
        const char* what;
        std::function<void()> publish_it;
        std::string error;
    } cases[] = {
        {"a package changed after signing",
         [&] {
             const auto package = make_package("1.3.3");
             const auto signature = release_signature(package, "1.3.3");
             // The rebuilt package has the same path, so `package` now names bytes that the
             // signature was not made for.
             make_package("1.3.3", [](Tarball& t) { t.file("vantorel-1.3.3/extra", "smuggled"); });
             publish("1.3.3", package, signature);
         },
         "the package does not match its signature"},
        {"a package signed by another key",
         [&] {
             const auto package = make_package("1.3.3");
             publish("1.3.3", package, other.sign(package));
         },
         "the package was signed with another key"},
        {"a signature for another package",
         [&] {
             const auto package = make_package("1.3.3");
             const auto older = make_package("1.3.1");
             // The trusted comment is the right one for 1.3.3 here, so it is the signed bytes that
             // give the mix-up away.
             publish("1.3.3", package, release_signature(older, "1.3.3"));
         },
         "the package does not match its signature"},
        {"a signature that is not Base64",
         [&] {
             const auto package = make_package("1.3.3");
             publish("1.3.3", package, release_signature(package, "1.3.3"));
             auto manifest = files_["/latest.json"];
             // The text searched for is 14 characters long, so `at` is the first character of the
             // signature's value. The replacement runs up to the closing quote and leaves the rest
             // of the manifest valid.
             const auto at = manifest.find(R"("signature": ")") + 14;
             manifest.replace(at, manifest.find('"', at) - at, "not*base64");
             serve("/latest.json", manifest);
         },
         kSignatureNotBase64},
        {"a package cut short",
         [&] {
             const auto package = make_package("1.3.3", [](Tarball& t) { t.file("vantorel-1.3.3/data", std::string(50000, 'd')); });
             publish("1.3.3", package, release_signature(package, "1.3.3"));
             auto& bytes = files_["/" + package.filename().string()];
             // The host serves the shorter body as a complete answer, so the download itself
             // succeeds and the signature check has to notice.
             bytes.resize(bytes.size() / 2);
         },
         "the package does not match its signature"},
        {"a package missing from the host",
         [&] {
             const auto package = make_package("1.3.3");
             publish("1.3.3", package, release_signature(package, "1.3.3"));
             // The manifest still names the package, so the check offers it and the download gets
             // the 404.
             files_.erase("/" + package.filename().string());
         },
         "the release package could not be downloaded: the server answered with status 404"},
        {"a signed package that writes outside its folder",
         [&] {
             // The signature is valid, so this shows that entry names are checked even in a
             // properly signed package.
             const auto package = make_package("1.3.3", [](Tarball& t) { t.file("vantorel-1.3.3/../../../escaped", "x"); });
             publish("1.3.3", package, release_signature(package, "1.3.3"));
         },
         "the package was refused: an entry outside its folder: vantorel-1.3.3/../../../escaped"},
        {"a signed older package offered as a newer version",
         [&] {
             const auto package = make_package("1.3.1");
             // Package and signature agree with each other on 1.3.1, and only the manifest says
             // 1.3.3. The version in the trusted comment stops an old release from being passed
             // off as a new one.
             publish("1.3.3", package, release_signature(package, "1.3.1"));
         },
         "the package was signed for another release: its trusted comment is \"vantorel 1.3.1 linux-x86_64\", "
         "expected \"vantorel 1.3.3 linux-x86_64\""},
        {"a package signed for a version whose folder it lacks",
         [&] {
             const auto package = make_package("1.3.1");
             // The trusted comment names 1.3.3 and passes, but the entries lie under
             // "vantorel-1.3.1/", so the package is refused for its folder.
             publish("1.3.3", package, release_signature(package, "1.3.3"));
         },
         "the package does not hold the one folder vantorel-1.3.3"},
        {"a package signed for another platform",
         [&] {
             const auto package = make_package("1.3.3");
             publish("1.3.3", package, release_signature(package, "1.3.3", "linux-aarch64"));
         },
         "the package was signed for another release: its trusted comment is \"vantorel 1.3.3 linux-aarch64\""},
        {"a package signed with minisign's own trusted comment",
         [&] {
             const auto package = make_package("1.3.3");
             // Signed without a comment of our own, the file gets minisign's default one, which
             // starts with "timestamp:" and then varies. The expected error therefore ends there.
             publish("1.3.3", package, key_.sign(package));
         },
         "the package was signed for another release: its trusted comment is \"timestamp:"},
        {"a package signed with a trusted comment that only begins like ours",
         [&] {
             const auto package = make_package("1.3.3");
             // The comment is "vantorel 1.3.3 linux-x86_64 extra". It begins with the expected
             // text, so comparing beginnings would let it through; the whole comment has to match.
             publish("1.3.3", package, release_signature(package, "1.3.3", "linux-x86_64 extra"));
         },
         "the package was signed for another release"},
        {"a package without the program",
         [&] {
             const auto path = folder_.path() / "empty.tar.gz";
             // The unnamed tarball closes at the end of this statement, so the file is complete
             // before the next line signs it. It has the right folder but no program in it.
             Tarball(path).folder("vantorel-1.3.3").file("vantorel-1.3.3/readme", "");
             publish("1.3.3", path, release_signature(path, "1.3.3"));
         },
         "the package does not hold the program"},
    };
    for (const auto& c : cases) {
        {
            const std::lock_guard lock(mutex_);
            // Starts from an empty host, so a package left by an earlier case cannot be served in
            // place of one that should be missing.
            files_.clear();
        }
        c.publish_it();
        const auto program = install(offered());
        ASSERT_FALSE(program.ok()) << c.what;
        // Compares beginnings, because some errors go on with text that varies or that the table
        // leaves out.
        EXPECT_TRUE(program.error().starts_with(c.error)) << c.what << ": " << program.error();
        expect_untouched(c.what);
        EXPECT_FALSE(fs::exists(folder_.path() / "escaped")) << c.what;
    }
}

// The signature has to name the key its manifest entry stood under, "linux-x86_64-deb" or
// "linux-x86_64". A manifest without platforms counts as the plain key. The cases share one
// package and differ in the manifest and the trusted comment.
TEST_F(UpdaterTest, TheTrustedCommentNamesTheKeyTheEntryWasFoundUnder) {
    const auto package = make_package("1.3.3");
    const auto name = package.filename().string();
    serve("/" + name, read_text(package));
    // Builds a manifest without platforms: the first argument is the ready-made `"url": "..."`
    // text, placed beside the version.
    const auto manifest = [&](const std::string& entries_or_url, const std::string& signature) {
        return R"({"version": "1.3.3", )" + entries_or_url + R"(, "signature": ")" + to_base64(signature) + R"("})";
    };
    // Builds a manifest whose platforms hold one entry, under the given key.
    const auto entry = [&](const std::string& key, const std::string& signature) {
        return R"({"version": "1.3.3", "platforms": {")" + key + R"(": {"url": ")" + server_.url() + "/" + name +
               R"(", "signature": ")" + to_base64(signature) + R"("}}})";
    };
    // Both keys are acceptable to this program, so a case fails over the signature and not because
    // its entry was not found.
    settings_.target_keys = {"linux-x86_64-deb", "linux-x86_64"};
    const struct {
        const char* what;
        std::string manifest;
        bool installs;
    } cases[] = {
        {"an entry under the marked key, signed for it",
         entry("linux-x86_64-deb", release_signature(package, "1.3.3", "linux-x86_64-deb")), true},
        {"an entry under the marked key, signed for the plain key",
         entry("linux-x86_64-deb", release_signature(package, "1.3.3")), false},
        {"an entry under the plain key, signed for it", entry("linux-x86_64", release_signature(package, "1.3.3")),
         true},
        {"a manifest without platforms, signed for the plain key",
         manifest(R"("url": ")" + server_.url() + "/" + name + "\"", release_signature(package, "1.3.3")), true},
        {"a manifest without platforms, signed for the marked key",
         manifest(R"("url": ")" + server_.url() + "/" + name + "\"",
                  release_signature(package, "1.3.3", "linux-x86_64-deb")),
         false},
    };
    for (const auto& c : cases) {
        // Puts 1.3.2 back as current and removes 1.3.3. After a case that installs, the next offer
        // of 1.3.3 would otherwise be no newer than current, and the install would succeed without
        // looking at the signature.
        fs::remove(root_ / "current");
        fs::create_directory_symlink("versions/1.3.2", root_ / "current");
        fs::remove_all(root_ / "versions/1.3.3");
        serve("/latest.json", c.manifest);
        const auto program = install(offered());
        // Not a fatal assertion, so one wrong case does not hide the results of those after it.
        EXPECT_EQ(program.ok(), c.installs) << c.what << ": " << (program ? "installed" : program.error());
        if (!c.installs && !program.ok()) {
            EXPECT_TRUE(program.error().starts_with("the package was signed for another release")) << program.error();
            expect_untouched(c.what);
        }
    }
}

TEST_F(UpdaterTest, AnOfferNoNewerThanCurrentInstallsNothingAndAnswersCurrentsProgram) {
    // While this 1.3.2 program waited, another instance (or the user's own
    // install) made 1.3.4 current.
    write_text(root_ / "versions/1.3.4" / kProgramName, "program 1.3.4");
    fs::remove(root_ / "current");
    fs::create_directory_symlink("versions/1.3.4", root_ / "current");
    // One offer is older than current and one is equal to it. The running version in settings_ is
    // still 1.3.2, so the check offers both.
    for (const std::string version : {"1.3.3", "1.3.4"}) {
        const auto package = make_package(version);
        publish(version, package, release_signature(package, version));
        const auto offer = offered();
        // Counted after the check, so that a later difference could come only from the install.
        const auto requests = server_.received().size();
        std::vector<std::string> events;
        const auto program = install(offer, &events);
        ASSERT_TRUE(program.ok()) << version << ": " << program.error();
        EXPECT_EQ(*program, root_ / "current" / kProgramName) << version;
        EXPECT_EQ(read_text(*program), "program 1.3.4") << version;
        EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/1.3.4") << version;
        EXPECT_EQ(names_in(root_ / "versions"), (std::set<std::string>{"1.3.2", "1.3.4"})) << version;
        EXPECT_EQ(server_.received().size(), requests) << version << ": nothing is downloaded";
        // "Finished" is still reported, so a caller that waits for it is not left hanging, but
        // nothing is announced as started.
        EXPECT_EQ(events, std::vector<std::string>{"Finished"}) << version;
    }
}

// The real disk, with every flush seen: what `current` named and which
// version folders existed at that moment, and flushes that fail on demand.
class WatchedDisk final : public platform::Disk {
public:
    // What a flush saw: the folder it was asked to flush, the target of `current` and the names
    // under versions/.
    struct Flush {
        fs::path folder;
        std::string current;
        std::set<std::string> versions;
    };

    // Borrows the disk, which has to outlive this object. The root is where each flush looks for
    // `current` and versions/.
    WatchedDisk(platform::Disk& disk, fs::path root) : disk_(disk), root_(std::move(root)) {}

    Result<std::unique_ptr<platform::FileLock>> try_lock(const fs::path& lock_file) override {
        return disk_.try_lock(lock_file);
    }
    Result<void> flush(const fs::path& folder) override {
        // The state is recorded before the flush is passed on or made to fail, so failed flushes
        // are in the list too. Both `current` and versions/ have to exist at this point.
        flushes.push_back({folder, fs::read_symlink(root_ / "current").string(), names_in(root_ / "versions")});
        if (failing.contains(folder)) return Failure{"Input/output error (os error 5)"};
        return disk_.flush(folder);
    }

    std::vector<Flush> flushes;
    // Folders whose flush fails without reaching the real disk. They are matched as whole paths,
    // so root_ does not cover root_/versions.
    std::set<fs::path> failing;

private:
    platform::Disk& disk_;
    fs::path root_;
};

// If `current` named a version whose files were not yet on the disk, a power cut could leave the
// link pointing at an incomplete program. The order of the flushes is what prevents that.
TEST_F(UpdaterTest, TheNewVersionIsOnTheDiskBeforeCurrentNamesIt) {
    const auto package = make_package("1.3.3");
    publish("1.3.3", package, release_signature(package, "1.3.3"));
    WatchedDisk watched(*disk_, root_);
    const auto installation = locate_installation(executable_);
    ASSERT_TRUE(installation.ok());
    const auto offer = offered();
    const auto program =
        download_and_install(settings_, offer, executable_, watched, programs_, {[](auto) {}, [](auto) {}, [] {}});
    ASSERT_TRUE(program.ok()) << program.error();
    // Flushing `versions/` covers the new folder's entry as well as its files.
    const auto before_switch = std::find_if(watched.flushes.begin(), watched.flushes.end(), [&](const auto& flush) {
        return flush.folder == root_ / "versions" && flush.versions.contains("1.3.3") &&
               flush.current == "versions/1.3.2";
    });
    EXPECT_NE(before_switch, watched.flushes.end());
}

TEST_F(UpdaterTest, AFailedFlushAfterTheSwitchStillReportsTheInstall) {
    const auto package = make_package("1.3.3");
    publish("1.3.3", package, release_signature(package, "1.3.3"));
    WatchedDisk watched(*disk_, root_);
    // Fails the flush of the folder that holds `current`. By then the link already names the new
    // version, so reporting a failure would contradict what is on the disk.
    watched.failing.insert(root_);
    const auto program =
        download_and_install(settings_, offered(), executable_, watched, programs_, {[](auto) {}, [](auto) {}, [] {}});
    ASSERT_TRUE(program.ok()) << program.error();
    EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/1.3.3");

    // Before the switch a failed flush still stops the install.
    watched.failing = {root_ / "versions"};
    // Acts out the restart into 1.3.3, so that 1.3.4 is the next update.
    executable_ = root_ / "versions/1.3.3" / kProgramName;
    settings_.running_version = "1.3.3";
    const auto next = make_package("1.3.4");
    publish("1.3.4", next, release_signature(next, "1.3.4"));
    const auto refused =
        download_and_install(settings_, offered(), executable_, watched, programs_, {[](auto) {}, [](auto) {}, [] {}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Input/output error (os error 5)");
    // The flush of versions/ comes before the switch, so its error is returned and the link stays
    // at 1.3.3.
    EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/1.3.3");
}

// Verifying and unpacking both work on one opened PackageFile. Opening the path again between the
// two steps would let another file take the place of the one that was verified.
TEST_F(UpdaterTest, TheBytesThatWereVerifiedAreTheBytesUnpacked) {
    const auto package = make_package("1.3.3");
    const auto signature = parse_signature(to_base64(release_signature(package, "1.3.3")));
    const auto key = parse_public_key(settings_.public_key);
    ASSERT_TRUE(signature.ok() && key.ok());
    // Another package of the same name, to be put in the first one's place
    // once its signature has been checked.
    const auto other_folder = folder_.path() / "other";
    fs::create_directories(other_folder);
    // Given the same file name so that it can stand in for the first package; its own folder keeps
    // it from overwriting that package too early.
    const auto other = other_folder / package.filename();
    Tarball(other).folder("vantorel-1.3.3/").file("vantorel-1.3.3/vantorel", "not what was signed", 0755);

    auto opened = PackageFile::open(package);
    ASSERT_TRUE(opened.ok()) << opened.error();
    ASSERT_TRUE(verify_package(*key, *signature, *opened, kPackageSizeLimit).ok());
    // The rename puts the other package at the path, but the file already opened remains the first
    // one. Unpacking by path would now give "not what was signed".
    fs::rename(other, package);
    const auto into = folder_.path() / "into";
    fs::create_directories(into);
    // Takes the opened package and not a path, after verify_package has already read through it,
    // so it has to start from the beginning again.
    const auto unpacked = extract_package(*opened, into);
    ASSERT_TRUE(unpacked.ok()) << unpacked.error();
    EXPECT_EQ(read_text(into / "vantorel-1.3.3" / kProgramName), "program 1.3.3");
}

TEST_F(UpdaterTest, ARestartAfterTheRunningProgramWasRemovedStartsCurrentsProgram) {
    // With no answer from restart_program(), the running program is the one to start again; a path
    // means that another one is to be started.
    UpdateService service(settings_, *disk_, programs_, executable_);
    // The running program is still there: a restart starts it again.
    EXPECT_EQ(service.restart_program(), std::nullopt);
    // Another instance installed 1.3.4 and 1.3.5, and its clean-up removed
    // the folder this program runs from.
    write_text(root_ / "versions/1.3.5" / kProgramName, "program 1.3.5");
    fs::remove(root_ / "current");
    fs::create_directory_symlink("versions/1.3.5", root_ / "current");
    // Takes away the folder that executable_ lies in, so starting the same program again is no
    // longer possible.
    fs::remove_all(root_ / "versions/1.3.2");
    // This service installed nothing itself. That its own program is gone is enough for it to
    // answer with the program that `current` names.
    EXPECT_EQ(service.restart_program(), root_ / "current" / kProgramName);
}

TEST_F(UpdaterTest, AProgramThatWasNotInstalledChangesNothing) {
    const auto package = make_package("1.3.3");
    publish("1.3.3", package, release_signature(package, "1.3.3"));
    const auto offer = offered();
    const auto requests = server_.received().size();
    // None of the three has the form <root>/versions/<version>/vantorel: a build tree, a bare
    // relative name, and a program directly in versions/ without a version folder.
    for (const auto& elsewhere : {folder_.path() / "build/src/main" / kProgramName, fs::path(kProgramName),
                                  root_ / "versions" / kProgramName}) {
        executable_ = elsewhere;
        const auto program = install(offer);
        ASSERT_FALSE(program.ok()) << elsewhere;
        EXPECT_EQ(program.error(), kNotInstalled);
    }
    // The place of the program is checked before the download, so the host sees no further
    // request.
    EXPECT_EQ(server_.received().size(), requests);
    // There is no ".lock" here, so the refusal comes before the lock file is made.
    EXPECT_EQ(names_in(root_), (std::set<std::string>{"current", "versions"}));
    EXPECT_FALSE(fs::exists(folder_.path() / "build"));
}

TEST_F(UpdaterTest, AnInterruptedInstallLeavesTheNextOneClean) {
    // What a process killed at each step leaves behind.
    write_text(root_ / ".download-abc", "half a download");
    write_text(root_ / ".staging-def/vantorel-1.3.3" / kProgramName, "half unpacked");
    fs::create_symlink("versions/1.3.3", root_ / ".current-ghi");
    // A version folder that was put in place but that `current` does not name. The next install of
    // 1.3.3 needs this very name.
    write_text(root_ / "versions/1.3.3" / kProgramName, "renamed, never made current");

    const auto installation = locate_installation(executable_);
    ASSERT_TRUE(installation.ok()) << installation.error();
    clean_stale_temporaries(*installation, *disk_);
    // The three temporaries are gone. The lock file is new, because the clean-up takes the
    // installation's lock before it removes anything.
    EXPECT_EQ(names_in(root_), (std::set<std::string>{".lock", "current", "versions"}));
    EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/1.3.2");

    const auto package = make_package("1.3.3");
    publish("1.3.3", package, release_signature(package, "1.3.3"));
    const auto program = install(offered());
    ASSERT_TRUE(program.ok()) << program.error();
    // The program comes from the new package, not from the folder of the same name that the
    // interrupted install left.
    EXPECT_EQ(read_text(*program), "program 1.3.3");
    EXPECT_EQ(names_in(root_), (std::set<std::string>{".lock", "current", "versions"}));
}

TEST_F(UpdaterTest, OneInstallAtATime) {
    const auto package = make_package("1.3.3");
    publish("1.3.3", package, release_signature(package, "1.3.3"));
    const auto installation = locate_installation(executable_);
    ASSERT_TRUE(installation.ok());
    write_text(root_ / ".download-other", "another process is downloading");
    {
        // Holds the lock until the end of this block. Both holders are in one process here, so the
        // lock has to keep out a second holder there as well as in another process.
        const auto held = lock_installation(*installation, *disk_);
        ASSERT_TRUE(held.ok()) << held.error();
        const auto program = install(offered());
        ASSERT_FALSE(program.ok());
        EXPECT_EQ(program.error(), "another update is being installed at this moment");
        // A program starting meanwhile leaves the other's download alone.
        clean_stale_temporaries(*installation, *disk_);
        EXPECT_TRUE(fs::exists(root_ / ".download-other"));
    }
    // The lock was released at the end of the block, so the same install now goes through although
    // the lock file is still there.
    const auto program = install(offered());
    ASSERT_TRUE(program.ok()) << program.error();
}

TEST_F(UpdaterTest, TheServiceInstallsOnlyWhatItOfferedAndThenRestartsIntoIt) {
    const auto package = make_package("1.3.3");
    publish("1.3.3", package, release_signature(package, "1.3.3"));
    UpdateService service(settings_, *disk_, programs_, executable_);
    const DownloadEvents quiet{[](auto) {}, [](auto) {}, [] {}};

    // No check has been made, so the service holds no offer and refuses by itself, without asking
    // the host.
    const auto unoffered = service.download_and_install("1.3.3", quiet);
    ASSERT_FALSE(unoffered.ok());
    EXPECT_EQ(unoffered.error(), "no update to version 1.3.3 was offered; check for updates first");
    EXPECT_EQ(server_.received().size(), 0u);

    const auto offered_version = service.check_update(15000ms);
    ASSERT_TRUE(offered_version.ok()) << offered_version.error();
    EXPECT_EQ(*offered_version, std::optional<std::string>("1.3.3"));
    // 1.3.3 is on offer, so asking for 1.3.4 is refused. The version asked for has to be the one
    // offered.
    EXPECT_FALSE(service.download_and_install("1.3.4", quiet).ok());
    EXPECT_EQ(service.restart_program(), std::nullopt);
    expect_untouched("another version asked for");

    // The refused request did not use up the offer: 1.3.3 can be installed without another check.
    const auto installed = service.download_and_install("1.3.3", quiet);
    ASSERT_TRUE(installed.ok()) << installed.error();
    // After an install the answer changes from none to the program under `current`, so the restart
    // goes into the new version.
    EXPECT_EQ(service.restart_program(), root_ / "current" / kProgramName);
    EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/1.3.3");
}

TEST_F(UpdaterTest, TheServiceRestartsIntoNothingNewAfterAFailure) {
    const auto package = make_package("1.3.3");
    publish("1.3.3", package, release_signature(package, "1.3.3"));
    // Replaces the package on the host but leaves the manifest and its signature as published, so
    // the check succeeds and the install finds the mismatch.
    serve("/" + package.filename().string(), read_text(package) + "tampered");
    UpdateService service(settings_, *disk_, programs_, executable_);
    ASSERT_TRUE(service.check_update(15000ms).ok());
    const auto failed = service.download_and_install("1.3.3", {[](auto) {}, [](auto) {}, [] {}});
    ASSERT_FALSE(failed.ok());
    // A failed install must not leave a program to restart into, or the restart would be taken for
    // an update.
    EXPECT_EQ(service.restart_program(), std::nullopt);
    expect_untouched("a tampered package");
}

TEST_F(UpdaterTest, TheServiceOfAProgramOfUnknownPlaceInstallsNothing) {
    const auto package = make_package("1.3.3");
    publish("1.3.3", package, release_signature(package, "1.3.3"));
    // No path is given for the running program, so the service cannot tell which installation to
    // change. Checking still works, and the install gives the same error as for a program that was
    // not installed.
    UpdateService service(settings_, *disk_, programs_, std::nullopt);
    ASSERT_TRUE(service.check_update(15000ms).ok());
    const auto failed = service.download_and_install("1.3.3", {[](auto) {}, [](auto) {}, [] {}});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), kNotInstalled);
    expect_untouched("no running program");
}

}  // namespace
}  // namespace vantorel::update
