// The clipboard's rows of the command table over a fake clipboard: the
// answer's shape, an answer that comes later from the main loop, and the
// failure texts.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "files/commands.hpp"
#include "support/temporary_directory.hpp"

namespace vantorel::files {
namespace {

using Json = nlohmann::json;

// Drives the clipboard commands through a real command table and dispatcher, with a fake clipboard
// underneath. A read only stores its callback in the fake; the test then calls that callback by
// hand, which makes the late answer happen at a chosen moment. The executor runs its jobs at once,
// so nothing else can delay an answer and no test has to wait. Each case builds a new set of these
// objects, so grants and seen pastes do not carry over from one case to the next.
class FakeClipboard final : public platform::Clipboard {
public:
    std::vector<Done> waiting;
    std::vector<std::filesystem::path> discarded;

    void read_files(Done done) override { waiting.push_back(std::move(done)); }
    Result<void> discard_temporary_file(const std::filesystem::path& path) override {
        // One fixed path stands for a file the clipboard wrote itself. Any other path fails before
        // it is recorded, so the list holds successful discards only.
        if (path != "/run/user/1/app/clipboard/clipboard-1.png") return Failure{"unknown path"};
        discarded.push_back(path);
        return {};
    }
};

// All three kinds of job run in the calling thread before the call returns, so a job's effects are
// visible on the next line of a test.
class InlineExecutor final : public bridge::Executor {
public:
    void run_in_background(std::function<void()> job) override { job(); }
    void run_in_order(std::function<void()> job) override { job(); }
    void run_on_main(std::function<void()> job) override { job(); }
};

// Member order matters: members are built in the order declared, and the dispatcher takes the
// table and the executor, so both must come before it. The rows are added in the constructor body,
// before any call can be dispatched.
struct Rows {
    FakeClipboard clipboard;
    platform::GrantedPaths granted;
    platform::SeenPastes pastes;
    InlineExecutor executor;
    bridge::CommandTable table;
    bridge::Dispatcher dispatcher{table, executor};
    Rows() { EXPECT_TRUE(table.add(clipboard_commands(clipboard, granted, pastes)).ok()); }

    // The callback keeps a reference to the caller's optional and may run long after this function
    // returns, so that optional must still be alive when the stored read is answered.
    void call(std::string_view command, const Json& args, std::optional<bridge::CommandReply>& answer) {
        dispatcher.dispatch(command, args, [&answer](bridge::CommandReply reply) { answer = std::move(reply); });
    }
};

TEST(ClipboardCommands, ReadAnswersWhenTheClipboardDoes) {
    const struct {
        const char* name;
        Result<std::vector<platform::ClipboardFile>> files;
        bool ok;
        std::string payload;
    } cases[] = {
        {"files in order",
         std::vector<platform::ClipboardFile>{{"/home/u/b.png", false}, {"/home/u/a b.jpg", false}},
         true,
         R"([{"path":"/home/u/b.png","temporary":false},{"path":"/home/u/a b.jpg","temporary":false}])"},
        {"an image", std::vector<platform::ClipboardFile>{{"/run/x/clipboard-1.png", true}}, true,
         R"([{"path":"/run/x/clipboard-1.png","temporary":true}])"},
        {"nothing", std::vector<platform::ClipboardFile>{}, true, "[]"},
        {"a failure", Failure{"the clipboard image could not be written"}, false,
         "the clipboard image could not be written"},
    };
    for (const auto& c : cases) {
        Rows rows;
        std::optional<bridge::CommandReply> answer;
        rows.call("read_clipboard_files", Json::object(), answer);
        EXPECT_FALSE(answer) << c.name << ": answered before the clipboard did";
        // Exactly one read must be waiting before the first one is called by index.
        ASSERT_EQ(rows.clipboard.waiting.size(), 1u);
        rows.clipboard.waiting[0](c.files);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->ok, c.ok) << c.name;
        // A success carries JSON text with the files in clipboard order, and no files give "[]"
        // rather than an error. A failure carries its bare message, without JSON quotes.
        EXPECT_EQ(answer->payload, c.payload) << c.name;
    }
}

// A file pasted in a paste the host saw is handed over as a chosen one is; a
// read the page makes on its own, or a second read for one paste, answers
// the same list but hands nothing over. A file the clipboard did not name
// stays out of reach.
TEST(ClipboardCommands, OnlyAPasteTheHostSawHandsTheFilesOver) {
    const struct {
        const char* name;
        std::vector<bool> seen;  // one read each, answering file-<n>.png; true: the host saw a paste first
    } cases[] = {
        {"a seen paste", {true}},
        {"a read without a paste", {false}},
        {"two reads for one paste", {true, false}},
        {"a read before the paste", {false, true}},
        {"two pastes", {true, true}},
    };
    for (const auto& c : cases) {
        testing::TemporaryDirectory folder;
        // This file really exists but is never named by the clipboard, so its refusal at the end
        // cannot come from a missing file.
        testing::write_text(folder.path() / "other.png", "y");
        Rows rows;
        for (std::size_t n = 0; n < c.seen.size(); ++n) {
            const auto file = folder.path() / ("file-" + std::to_string(n) + ".png");
            testing::write_text(file, "x");
            // The paste has to be noted before the read it belongs to, and it covers one read
            // only.
            if (c.seen[n]) rows.pastes.saw_paste();
            std::optional<bridge::CommandReply> answer;
            rows.call("read_clipboard_files", Json::object(), answer);
            // Answered callbacks are not removed from the fake, so after read n there are n + 1 of
            // them and the newest is the last.
            ASSERT_EQ(rows.clipboard.waiting.size(), n + 1);
            rows.clipboard.waiting.back()(std::vector<platform::ClipboardFile>{{file, false}});
            ASSERT_TRUE(answer && answer->ok) << c.name;
            EXPECT_EQ(answer->payload, R"([{"path":")" + file.string() + R"(","temporary":false}])") << c.name;
        }
        // Grants are checked after all the reads, which also shows that a later paste does not
        // reach back: in the {false, true} case file-0 stays refused while file-1 is granted.
        for (std::size_t n = 0; n < c.seen.size(); ++n) {
            const auto file = folder.path() / ("file-" + std::to_string(n) + ".png");
            EXPECT_EQ(rows.granted.check(file.string()).ok(), c.seen[n]) << c.name << ", read " << n;
        }
        // A path that was not handed over gets the same text as a file that does not exist, so the
        // answer does not reveal that it is there.
        EXPECT_EQ(rows.granted.check((folder.path() / "other.png").string()).error(),
                  "No such file or directory (os error 2)")
            << c.name;
    }
}

TEST(ClipboardCommands, DiscardRemovesOnlyWhatTheClipboardWroteAndChecksItsArgument) {
    const struct {
        Json args;
        bool ok;
        std::string payload;
    } cases[] = {
        {{{"path", "/run/user/1/app/clipboard/clipboard-1.png"}}, true, "null"},
        {{{"path", "/home/u/a.png"}}, false, "unknown path"},
        {Json::object(), false, "invalid args `path` for command `discard_temporary_file`: missing field `path`"},
        {{{"path", 1}},
         false,
         "invalid args `path` for command `discard_temporary_file`: invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) {
        Rows rows;
        std::optional<bridge::CommandReply> answer;
        // Discarding is answered within the call, so no stored callback has to be run here. A
        // missing or wrongly typed path is refused with a message naming the argument and the
        // command, and a success without a value is sent as "null".
        rows.call("discard_temporary_file", c.args, answer);
        ASSERT_TRUE(answer) << c.args.dump();
        EXPECT_EQ(answer->ok, c.ok) << c.args.dump();
        EXPECT_EQ(answer->payload, c.payload) << c.args.dump();
        EXPECT_EQ(rows.clipboard.discarded.size(), c.ok ? 1u : 0u) << c.args.dump();
    }
}

}  // namespace
}  // namespace vantorel::files
