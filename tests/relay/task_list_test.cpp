// The task list reader: what each answer changed against the last readable one.

#include "relay/task_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::relay {
namespace {

// One answer fed to the reader and the change expected from it. Steps build on each other, since
// the reader compares each answer with the last readable one.
struct Step {
    const char* body;
    bool full = false;
    // What the page hears: "unchanged <version>", "changed <base> <version>", or "unreadable".
    std::string kind;
    // Each run is a start index in the base list and a length, with -1 as the start for new
    // records. Against a, b, c, a changed b gives {0, 1}, {-1, 1}, {2, 1}, and fresh holds just
    // the new b.
    std::vector<ListRun> runs = {};
    std::string fresh = "[]";
};

std::string describe(const std::optional<TaskListChange>& change) {
    if (!change) return "unreadable";
    if (!change->changed) return "unchanged " + std::to_string(change->version);
    return "changed " + std::to_string(change->base) + " " + std::to_string(change->version);
}

// Plays all steps through a single reader, so versions and bases carry over from one step to the
// next.
void run(const std::vector<Step>& steps) {
    TaskListReader reader;
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const auto& step = steps[index];
        SCOPED_TRACE(std::to_string(index) + ": " + step.body);
        const auto change = reader.read(step.body, step.full);
        EXPECT_EQ(describe(change), step.kind);
        // Runs and fresh are compared for changed answers only, so the other steps can leave them
        // at their defaults.
        if (!change || !change->changed) continue;
        EXPECT_EQ(change->runs, step.runs);
        EXPECT_EQ(change->fresh.dump(), step.fresh);
    }
}

// Removed records show up only by their absence: going from a, b, c to n, a, b gives {-1, 1}, {0,
// 2} and nothing for c. Reordering alone needs no fresh records, as in {2, 1}, {0, 1}.
TEST(TaskListReader, NamesTheNewRecordsAndWhereEveryOtherStood) {
    run({
        {R"([{"id":"a"},{"id":"b"},{"id":"c"}])", false, "changed -1 1", {{-1, 3}}, R"([{"id":"a"},{"id":"b"},{"id":"c"}])"},
        {R"([{"id":"a"},{"id":"b"},{"id":"c"}])", false, "unchanged 1"},
        // Whitespace alone changes the bytes, not the records.
        {R"([ {"id":"a"}, {"id":"b"}, {"id":"c"} ])", false, "unchanged 1"},
        {R"([{"id":"a"},{"id":"b","status":"done"},{"id":"c"}])", false, "changed 1 2", {{0, 1}, {-1, 1}, {2, 1}},
         R"([{"id":"b","status":"done"}])"},
        {R"([{"id":"n"},{"id":"a"},{"id":"b","status":"done"}])", false, "changed 2 3", {{-1, 1}, {0, 2}},
         R"([{"id":"n"}])"},
        {R"([{"id":"b","status":"done"},{"id":"n"}])", false, "changed 3 4", {{2, 1}, {0, 1}}},
        {R"([])", false, "changed 4 5"},
        {R"([])", false, "unchanged 5"},
    });
}

// Going from two equal records to three keeps the first two as {0, 2} and sends one new. Shrinking
// to one matches the earliest, {0, 1}.
TEST(TaskListReader, MatchesEqualRecordsInOrderSoDuplicatesKeepTheirPlaces) {
    run({
        {R"([{"id":"a"},{"id":"a"}])", false, "changed -1 1", {{-1, 2}}, R"([{"id":"a"},{"id":"a"}])"},
        {R"([{"id":"a"},{"id":"a"},{"id":"a"}])", false, "changed 1 2", {{0, 2}, {-1, 1}}, R"([{"id":"a"}])"},
        {R"([{"id":"a"}])", false, "changed 2 3", {{0, 1}}},
    });
}

// An unreadable answer leaves the stored list and version alone, so the same list afterwards is
// still unchanged at 1. A full read reports base -1 and a new version even though the records are
// equal.
TEST(TaskListReader, ForgetsAnUnreadableAnswerAndReadsWholeWhenAsked) {
    run({
        {R"([{"id":"a"}])", false, "changed -1 1", {{-1, 1}}, R"([{"id":"a"}])"},
        {"<html>", false, "unreadable"},
        {"<html>", false, "unreadable"},
        {R"([{"id":"a"}])", false, "unchanged 1"},
        {R"([{"id":"a"}])", true, "changed -1 2", {{-1, 1}}, R"([{"id":"a"}])"},
        // Not a list: read as an empty one, as the page reads it.
        {R"({"tasks":[]})", false, "changed 2 3"},
        {"null", false, "unchanged 3"},
    });
}

// Sorted keys would put a before z, and the number is above the signed 64-bit maximum, so it would
// not survive as a signed integer. The three-byte UTF-8 character must come back unescaped.
TEST(TaskListReader, KeepsEachNewRecordAsSentWithItsMembersInOrder) {
    TaskListReader reader;
    const auto change = reader.read("[{\"z\":1,\"a\":\"\xe4\xb8\x80\",\"n\":12345678901234567890}]", false);
    ASSERT_TRUE(change && change->changed);
    EXPECT_EQ(change->fresh.dump(), "[{\"z\":1,\"a\":\"\xe4\xb8\x80\",\"n\":12345678901234567890}]");
}

}  // namespace
}  // namespace vantorel::relay
