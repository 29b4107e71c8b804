/*
 * Checks the page zoom from the arithmetic up to a level that survives a restart. The first tests
 * cover pure functions: stepping along the fixed levels, snapping other values onto them, and the
 * JSON text form. The fixture then runs the zoom file against a real temporary directory,
 * including folders and permissions that make reads or writes fail. Last comes the object that
 * holds the current level, first with callbacks that record what it does, then joined to the real
 * file. Throughout, an unusable stored value reads as 100, while a failed write is returned as an
 * error.
 */
#include "zoom/page_zoom.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/file_system.hpp"
#include "support/temporary_directory.hpp"

namespace vantorel::testing {
namespace {

using platform::ZoomStep;

constexpr char kAppId[] = "com.vantorel.test";

TEST(ZoomSteps, EachLevelStepsToItsNeighboursAndStopsAtTheEnds) {
    struct Case {
        int from;
        int in;
        int out;
    };
    // Written out rather than derived from the ladder, so a wrong ladder fails here.
    const std::vector<Case> cases{
        {50, 67, 50},    {67, 80, 50},    {80, 90, 67},    {90, 100, 80},   {100, 110, 90},
        {110, 125, 100}, {125, 150, 110}, {150, 175, 125}, {175, 200, 150}, {200, 200, 175},
    };
    // The ends hold still instead of wrapping: 50 stepped out stays 50 and 200 stepped in stays
    // 200. Reset gives 100 from every level.
    for (const auto& c : cases) {
        EXPECT_EQ(zoom::step(c.from, ZoomStep::in), c.in) << c.from;
        EXPECT_EQ(zoom::step(c.from, ZoomStep::out), c.out) << c.from;
        EXPECT_EQ(zoom::step(c.from, ZoomStep::reset), 100) << c.from;
    }
}

TEST(ZoomSteps, ValuesOffTheLadderSnapToTheNearestLevelOrTheNormalSize) {
    struct Case {
        double percent;
        int level;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases{
        // Outside the ladder: never written by the program, so the normal size.
        {0, 100}, {-125, 100}, {49.99, 100}, {200.01, 100}, {1000, 100}, {nan, 100}, {infinity, 100}, {-infinity, 100},
        // On the ladder and between its levels.
        {50, 50}, {58, 50}, {66, 67}, {85.1, 90}, {99.4, 100}, {112, 110}, {124.6, 125}, {130, 125}, {199, 200},
        // Halfway: toward the normal size, on either side of it.
        {58.5, 67}, {85, 90}, {95, 100}, {105, 100}, {117.5, 110}, {187.5, 175},
    };
    // Two worked ties: 58.5 is 8.5 away from both 50 and 67 and goes up to 67, while 187.5 is 12.5
    // away from both 175 and 200 and goes down to 175. Plain rounding up or down would fail one of
    // them.
    for (const auto& c : cases) EXPECT_EQ(zoom::snap(c.percent), c.level) << c.percent;

    // A step from between two levels starts from the nearer one.
    EXPECT_EQ(zoom::step(130, ZoomStep::in), 150);
    EXPECT_EQ(zoom::step(130, ZoomStep::out), 110);
    // 7 lies below the lowest level, so it counts as 100 before the step and gives 110, not the 67
    // that clamping to 50 first would give.
    EXPECT_EQ(zoom::step(7, ZoomStep::in), 110);
}

TEST(ZoomText, WrittenFormIsExactAndReadsBackForEveryLevel) {
    // The exact bytes are pinned, including the two-space indent and the missing newline at the
    // end. The round trip below would not notice a change of layout.
    EXPECT_EQ(zoom::encode(125), "{\n  \"zoom_percent\": 125\n}");
    for (const int level : zoom::kLevels) EXPECT_EQ(zoom::decode(zoom::encode(level)), level) << level;
}

TEST(ZoomText, BadTextsReadAsTheNormalSize) {
    struct Case {
        std::string name;
        std::string text;
        int level;
    };
    // Most rows fail as JSON, by type or by range, and a number within range still goes through
    // snapping, as 130 does to 125. The binary row passes its length of 10 because the text holds
    // zero bytes, where a plain C string would end early.
    const std::vector<Case> cases{
        {"empty", "", 100},
        {"blank", " \n\t", 100},
        {"truncated", "{\n  \"zoom_percent\": 1", 100},
        {"bare number", "150", 100},
        {"array", "[150]", 100},
        {"no member", "{}", 100},
        {"null", "{\"zoom_percent\":null}", 100},
        {"text", "{\"zoom_percent\":\"150\"}", 100},
        {"boolean", "{\"zoom_percent\":true}", 100},
        {"object", "{\"zoom_percent\":{\"value\":150}}", 100},
        {"above the ladder", "{\"zoom_percent\":300}", 100},
        {"below the ladder", "{\"zoom_percent\":25}", 100},
        {"negative", "{\"zoom_percent\":-150}", 100},
        {"overflowing", "{\"zoom_percent\":1e400}", 100},
        {"trailing garbage", "{\"zoom_percent\":150} x", 100},
        {"not utf-8", "{\"zoom_percent\":150,\"n\":\"\xff\xfe\"}", 100},
        {"binary", std::string("\x89PNG\r\n\x1a\n\x00\x00", 10), 100},
        // What is readable is taken.
        {"between levels", "{\"zoom_percent\":130}", 125},
        {"fraction", "{\"zoom_percent\":66.6}", 67},
        {"other members", "{\"theme\":\"dark\",\"zoom_percent\":175,\"n\":[1]}", 175},
        {"compact", "{\"zoom_percent\":50}", 50},
    };
    for (const auto& c : cases) EXPECT_EQ(zoom::decode(c.text), c.level) << c.name;
}

// The roaming folder is a temporary directory, or none at all.
class FixedFolders final : public platform::KnownFolders {
public:
    explicit FixedFolders(std::optional<fs::path> roaming) : roaming_(std::move(roaming)) {}
    std::optional<fs::path> roaming_app_data() const override { return roaming_; }
    // Both application folders give the same path, so one optional decides whether the program has
    // any folder to work in.
    std::optional<fs::path> local_app_data() const override { return roaming_; }
    std::optional<fs::path> downloads() const override { return std::nullopt; }

private:
    std::optional<fs::path> roaming_;
};

class ZoomFileTest : public ::testing::Test {
protected:
    fs::path folder() const { return home_.path() / kAppId; }
    fs::path file() const { return folder() / zoom::kFileName; }
    // Throws if the folder does not exist yet, so call it only after something has created the
    // folder. The iteration order is unspecified; the callers expect a single name, so they need
    // no sorting.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder())) names.push_back(entry.path().filename().string());
        return names;
    }

    // Declaration order matters: members are built top to bottom and destroyed in reverse.
    // folders_ needs the path of home_, and zoom_file_ is handed both folders_ and *files_, so it
    // has to come last.
    TemporaryDirectory home_;
    std::unique_ptr<platform::FileSystem> files_ = platform::posix::make_file_system();
    FixedFolders folders_{home_.path()};
    zoom::ZoomFile zoom_file_{folders_, *files_, kAppId};
};

TEST_F(ZoomFileTest, EveryLevelIsKeptWholeWithNothingLeftBeside) {
    // The fixture creates no application folder, so this read meets a missing one; the first write
    // below has to create it.
    EXPECT_EQ(zoom_file_.read(), 100) << "no folder yet";
    for (const int level : zoom::kLevels) {
        ASSERT_TRUE(zoom_file_.write(level).ok()) << level;
        EXPECT_EQ(zoom_file_.read(), level);
        EXPECT_EQ(read_text(file()), zoom::encode(level));
        EXPECT_EQ(entries(), std::vector<std::string>{zoom::kFileName}) << "a temporary file was left at " << level;
    }
}

TEST_F(ZoomFileTest, FilesThatCannotBeReadAreTheNormalSize) {
    write_text(file(), "{\"zoom_percent\":150}");
    // Proves that the reader looks at this very file. Without it, the 100s below could come from
    // looking in the wrong place.
    ASSERT_EQ(zoom_file_.read(), 150);

    for (const char* text : {"", "{", "{\"zoom_percent\":500}", "\xff\xfe\xfd"}) {
        write_text(file(), text);
        EXPECT_EQ(zoom_file_.read(), 100) << text;
    }

    fs::remove(file());
    fs::create_directory(file());
    EXPECT_EQ(zoom_file_.read(), 100) << "a folder in its place";
    // The folder has to go before a text file can be written under the same name again.
    fs::remove(file());

    // Root reads files whatever their permission bits say, so the check would fail there.
    if (!running_as_root()) {
        write_text(file(), "{\"zoom_percent\":150}");
        fs::permissions(file(), fs::perms::none);
        EXPECT_EQ(zoom_file_.read(), 100) << "unreadable";
    }
}

TEST_F(ZoomFileTest, WithoutAnApplicationFolderNothingIsReadAndWritingFails) {
    FixedFolders nowhere{std::nullopt};
    const zoom::ZoomFile homeless{nowhere, *files_, kAppId};
    EXPECT_EQ(homeless.read(), 100);
    const auto written = homeless.write(150);
    ASSERT_FALSE(written.ok());
    // With no folder there is no full path to report, so the message carries the bare file name.
    EXPECT_EQ(written.error(), "page-zoom.json: unknown path");
}

TEST_F(ZoomFileTest, FailedWritesNameTheFileAndLeaveNoTemporary) {
    // Something the new file cannot replace stands where it goes.
    fs::create_directories(file() / "inside");
    const auto written = zoom_file_.write(150);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), file().string() + ": Is a directory (os error 21)");
    // The one entry left is the blocking folder itself; a leftover temporary file would show up as
    // a second name.
    EXPECT_EQ(entries(), std::vector<std::string>{zoom::kFileName});
    EXPECT_EQ(zoom_file_.read(), 100);
}

TEST_F(ZoomFileTest, AFolderThatRefusesWritesKeepsTheEarlierLevel) {
    if (running_as_root()) GTEST_SKIP() << "root writes into any folder";
    ASSERT_TRUE(zoom_file_.write(80).ok());
    // Without the write bit no entry can be created or replaced in the folder, while listing it
    // and reading the file still work.
    fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec);
    const auto written = zoom_file_.write(90);
    // Restored before the checks, because a failing ASSERT returns at once and the temporary
    // directory could then not be emptied.
    fs::permissions(folder(), fs::perms::owner_all);
    ASSERT_FALSE(written.ok());
    // rfind with position 0 tests for a prefix, so the rest of the message stays open.
    EXPECT_EQ(written.error().rfind(file().string() + ": Permission denied", 0), 0u) << written.error();
    EXPECT_EQ(zoom_file_.read(), 80);
    EXPECT_EQ(entries(), std::vector<std::string>{zoom::kFileName});
}

struct Recorded {
    std::vector<int> kept;
    std::vector<std::string> lines;
};

// Both callbacks hold a reference to recorded, which must therefore outlive the returned object;
// failure is copied.
zoom::PageZoom recording_zoom(int start, Recorded& recorded, std::optional<std::string> failure = std::nullopt) {
    return zoom::PageZoom(
        start,
        [&recorded, failure](int level) -> Result<void> {
            // Recorded before the failure is returned, so kept lists attempts, including those
            // that fail.
            recorded.kept.push_back(level);
            if (failure) return Failure{*failure};
            return {};
        },
        [&recorded](std::string_view line) { recorded.lines.emplace_back(line); });
}

TEST(PageZoom, KeepsEachChangeAndOnlyChanges) {
    Recorded recorded;
    auto zoom = recording_zoom(175, recorded);
    EXPECT_EQ(zoom.percent(), 175);
    EXPECT_EQ(zoom.apply(ZoomStep::in), 200);
    EXPECT_EQ(zoom.apply(ZoomStep::in), 200);
    EXPECT_EQ(zoom.apply(ZoomStep::reset), 100);
    EXPECT_EQ(zoom.apply(ZoomStep::reset), 100);
    EXPECT_EQ(zoom.apply(ZoomStep::out), 90);
    // Five steps make three writes: the second step in stays at 200 and the second reset stays at
    // 100, so neither is kept again.
    EXPECT_EQ(recorded.kept, (std::vector<int>{200, 100, 90}));
    EXPECT_TRUE(recorded.lines.empty());

    // A start level read from elsewhere is put on the ladder first.
    Recorded odd;
    EXPECT_EQ(recording_zoom(500, odd).percent(), 100);
    EXPECT_EQ(recording_zoom(130, odd).percent(), 125);
}

TEST(PageZoom, AChangeThatCannotBeKeptHoldsForTheRunAndIsReported) {
    Recorded recorded;
    auto zoom = recording_zoom(100, recorded, "/home/u/.config/app/page-zoom.json: No space left on device (os error 28)");
    EXPECT_EQ(zoom.apply(ZoomStep::in), 110);
    EXPECT_EQ(zoom.percent(), 110);
    // The step starts from the unsaved 110, not from the 100 it began with, and its failure adds a
    // second line.
    EXPECT_EQ(zoom.apply(ZoomStep::in), 125);
    ASSERT_EQ(recorded.lines.size(), 2u);
    EXPECT_EQ(recorded.lines[0],
              "the page zoom of 110% holds for this run only, it could not be kept: "
              "/home/u/.config/app/page-zoom.json: No space left on device (os error 28)");
}

TEST_F(ZoomFileTest, ThePageZoomOverTheFileCarriesALevelToTheNextRun) {
    Recorded recorded;
    auto keep = [this](int level) { return zoom_file_.write(level); };
    auto report = [&recorded](std::string_view line) { recorded.lines.emplace_back(line); };
    {
        // With no file yet the run starts at 100, and two steps out store 90 and then 80. Only the
        // file carries that 80 into the second run.
        zoom::PageZoom first_run(zoom_file_.read(), keep, report);
        first_run.apply(ZoomStep::out);
        first_run.apply(ZoomStep::out);
    }
    zoom::PageZoom second_run(zoom_file_.read(), keep, report);
    EXPECT_EQ(second_run.percent(), 80);

    fs::remove(file());
    fs::create_directory(file());
    // The level is held in memory, so the step still goes from 80 to 90 although the file is gone
    // and the write fails.
    EXPECT_EQ(second_run.apply(ZoomStep::in), 90);
    ASSERT_EQ(recorded.lines.size(), 1u);
    EXPECT_NE(recorded.lines[0].find(file().string() + ": Is a directory"), std::string::npos) << recorded.lines[0];
}

}  // namespace
}  // namespace vantorel::testing
