// The shell's facilities as rows of the command table, over a fake
// application that records what it was asked to do.

#include "shell/commands.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace vantorel::shell {
namespace {

using Json = nlohmann::json;

// One object plays both the application and its windows, so windows() can return the object itself
// and a test reads everything that was asked for from the public fields of a single place.
class FakeApplication final : public platform::Application, public platform::Windows {
public:
    std::vector<std::pair<platform::WindowSpec, std::string>> created;
    // Holds "main" from the start; create appends to it and close erases from it, so labels()
    // lists windows in order of creation.
    std::vector<std::string> open{"main"};
    std::optional<int> exited;
    // The outer optional is empty until restart is called; the inner one is the argument it was
    // given. A plain optional path could not tell "never restarted" from "restarted without naming
    // a program".
    std::optional<std::optional<std::filesystem::path>> restarted_with;

    int run() override { return 0; }
    Windows& windows() override { return *this; }
    void exit(int status) override { exited = status; }
    void restart(std::optional<std::filesystem::path> program) override { restarted_with = std::move(program); }

    // Accepts whatever it is given, including a label that is already open. An empty `created`
    // after a refused command therefore shows that the refusal came before this call.
    Result<void> create(const platform::WindowSpec& spec, const std::string& address) override {
        created.emplace_back(spec, address);
        open.push_back(spec.label);
        return {};
    }
    Result<void> close(std::string_view label) override {
        // std::erase returns the number of labels removed, so zero means that no such window was
        // open. This text travels through the dispatcher unchanged and is compared word for word
        // in a later test.
        if (std::erase(open, std::string(label)) == 0) return Failure{"window not found: " + std::string(label)};
        return {};
    }
    bool has_window(std::string_view label) const override { return std::find(open.begin(), open.end(), label) != open.end(); }
    Result<void> maximize(std::string_view) override { return {}; }
    std::vector<std::string> labels() const override { return open; }
};

// Runs main-thread rows directly; the shell has no other kind.
class InlineExecutor final : public bridge::Executor {
public:
    // All three ways of running a job finish it before they return. Shell::call depends on that,
    // since it looks at the answer as soon as dispatch comes back.
    void run_in_background(std::function<void()> job) override { job(); }
    void run_in_order(std::function<void()> job) override { job(); }
    void run_on_main(std::function<void()> job) override { job(); }
};

class RecordingNotifications final : public platform::Notifications {
public:
    std::vector<platform::Notification> shown;
    void show(const platform::Notification& notification) override { shown.push_back(notification); }
};

// The member order matters: the dispatcher is built from the table and the executor, and the
// constructor fills the table from the fakes, so those have to exist first. The rows also receive
// a lambda holding `this`, which ties them to the address at which the Shell was built.
struct Shell {
    FakeApplication app;
    RecordingNotifications notifications;
    // Read through the lambda given to process_commands, so a test can set it after construction
    // and the restart row still sees the new value.
    std::optional<std::filesystem::path> installed;
    InlineExecutor executor;
    bridge::CommandTable table;
    bridge::Dispatcher dispatcher{table, executor};

    Shell() {
        EXPECT_TRUE(table.add(window_commands(app, "Vantorel")).ok());
        EXPECT_TRUE(table.add(process_commands(app, [this] { return installed; })).ok());
        EXPECT_TRUE(table.add(notification_commands(notifications)).ok());
    }

    // The callback writes into a local variable by reference, so it has to run before dispatch
    // returns. If no answer came, the expectation fails and the substitute reply keeps the test
    // from reading an empty optional.
    bridge::CommandReply call(std::string_view command, const Json& args) {
        std::optional<bridge::CommandReply> answer;
        dispatcher.dispatch(command, args, [&](bridge::CommandReply reply) { answer = std::move(reply); });
        EXPECT_TRUE(answer.has_value()) << command;
        return answer.value_or(bridge::CommandReply::failure("no answer"));
    }
};

// Starts from arguments that are valid as they stand and lets `extra` add keys or replace them.
// With {"width", 63} the label and the URL stay good, so the width is the one thing left to
// refuse; with {"url", "index.html"} the good URL is overwritten.
Json window(Json extra) {
    Json args{{"label", "payment-1"}, {"url", "https://pay.example.com/o/1"}};
    args.update(extra);
    return args;
}

// The values 63 and 16385 lie just outside the range; the next test accepts 64 and 16384, which
// fixes both ends.
TEST(ShellCommands, WindowSizesMustBeIntegersInRange) {
    const std::string prefix = "invalid args `width` for command `shell:create_window`: ";
    const std::string range = "expected an integer from 64 to 16384";
    struct Case {
        Json width;
        std::string error;
    };
    // The JSON type is judged before the value: 1e12 is refused as a floating point and
    // 1000000000000 as an integer out of range, and even 600.0 is refused although it is whole.
    // The largest unsigned 64-bit number must be quoted in full; read as a signed integer it would
    // turn into -1.
    const std::vector<Case> cases{
        {Json(1e12), prefix + "invalid type: floating point `1000000000000.0`, " + range},
        {Json(600.5), prefix + "invalid type: floating point `600.5`, " + range},
        {Json(600.0), prefix + "invalid type: floating point `600.0`, " + range},
        {Json(1000000000000), prefix + "invalid value: integer `1000000000000`, " + range},
        {Json(-600), prefix + "invalid value: integer `-600`, " + range},
        {Json(0), prefix + "invalid value: integer `0`, " + range},
        {Json(63), prefix + "invalid value: integer `63`, " + range},
        {Json(16385), prefix + "invalid value: integer `16385`, " + range},
        {Json(18446744073709551615ull), prefix + "invalid value: integer `18446744073709551615`, " + range},
        {Json("600"), prefix + "invalid type: string \"600\", " + range},
        {Json(true), prefix + "invalid type: boolean `true`, " + range},
        {Json::array({600}), prefix + "invalid type: sequence, " + range},
    };
    for (const auto& c : cases) {
        // A fresh Shell for each row, so that `created` can hold nothing but the effect of this
        // one call.
        Shell shell;
        const auto reply = shell.call("shell:create_window", window({{"width", c.width}}));
        EXPECT_FALSE(reply.ok) << c.width.dump();
        EXPECT_EQ(reply.payload, c.error) << c.width.dump();
        EXPECT_TRUE(shell.app.created.empty()) << c.width.dump();
    }
    Shell shell;
    // The width is valid here, so the error has to name `height`, which shows that both sizes
    // share the same limits.
    EXPECT_EQ(shell.call("shell:create_window", window({{"width", 600}, {"height", -1}})).payload,
              "invalid args `height` for command `shell:create_window`: invalid value: integer `-1`, " + range);
}

// The first call sets each option away from its default and the second leaves them out, so a flag
// that was ignored or swapped would show in one of the two.
TEST(ShellCommands, CreateWindowTakesSizesFlagsAndDefaults) {
    Shell shell;
    EXPECT_TRUE(shell.call("shell:create_window",
                           window({{"title", "支付"}, {"width", 64}, {"height", 16384}, {"center", true},
                                   {"resizable", false}, {"focus", false}}))
                    .ok);
    // A null width counts as an absent one and gives 800 below, not a type error. Plain http is
    // accepted here because the host is the loopback address.
    EXPECT_TRUE(
        shell.call("shell:create_window", {{"label", "b"}, {"url", "http://127.0.0.1:8787/x"}, {"width", nullptr}}).ok);
    // An assertion and not an expectation, because the lines below index both elements.
    ASSERT_EQ(shell.app.created.size(), 2u);
    const auto& [given, address] = shell.app.created[0];
    EXPECT_EQ(address, "https://pay.example.com/o/1");
    EXPECT_EQ(given.title, "支付");
    EXPECT_EQ(given.width, 64);
    EXPECT_EQ(given.height, 16384);
    EXPECT_TRUE(given.center);
    EXPECT_FALSE(given.resizable);
    EXPECT_FALSE(given.focus);
    const auto& defaults = shell.app.created[1].first;
    EXPECT_EQ(defaults.title, "Vantorel");
    EXPECT_EQ(defaults.width, 800);
    EXPECT_EQ(defaults.height, 600);
    EXPECT_FALSE(defaults.center);
    EXPECT_TRUE(defaults.resizable);
    EXPECT_TRUE(defaults.focus);
    // The payload is JSON text, so it is compared as a string, order included: "main" was open
    // from the start and the other two follow as they were created.
    EXPECT_EQ(shell.call("shell:window_labels", Json::object()).payload, R"(["main","payment-1","b"])");
}

// Covers the other argument types, the URL rules and a failure that comes from the application
// itself.
TEST(ShellCommands, OtherArgumentsAreDecodedAsStrictly) {
    struct Case {
        std::string command;
        Json args;
        std::string error;
    };
    // The first row has a bad URL as well, yet the missing label is what gets reported. Plain http
    // to a host other than loopback is refused, unlike the call in the previous test. The exit
    // code 4294967296 is two to the power 32: cut down to 32 bits it would become 0 and pass for a
    // successful exit.
    const std::vector<Case> cases{
        {"shell:create_window", {{"url", "index.html"}},
         "invalid args `label` for command `shell:create_window`: missing field `label`"},
        {"shell:create_window", window({{"title", 5}}),
         "invalid args `title` for command `shell:create_window`: invalid type: integer `5`, expected a string"},
        {"shell:create_window", window({{"center", "yes"}}),
         "invalid args `center` for command `shell:create_window`: invalid type: string \"yes\", expected a boolean"},
        {"shell:create_window", window({{"url", "file:///etc/passwd"}}), "unsupported window URL: file:///etc/passwd"},
        {"shell:create_window", window({{"url", "index.html"}}), "unsupported window URL: index.html"},
        {"shell:create_window", window({{"url", "http://pay.example.com/"}}),
         "unsupported window URL: http://pay.example.com/"},
        {"shell:close_window", {{"label", 1}},
         "invalid args `label` for command `shell:close_window`: invalid type: integer `1`, expected a string"},
        {"shell:close_window", {{"label", "nope"}}, "window not found: nope"},
        {"shell:exit", {{"code", 1.5}},
         "invalid args `code` for command `shell:exit`: invalid type: floating point `1.5`, expected i32"},
        {"shell:exit", {{"code", 4294967296}},
         "invalid args `code` for command `shell:exit`: invalid value: integer `4294967296`, expected i32"},
    };
    for (const auto& c : cases) {
        Shell shell;
        const auto reply = shell.call(c.command, c.args);
        EXPECT_FALSE(reply.ok) << c.command;
        EXPECT_EQ(reply.payload, c.error) << c.command;
        // Checked for each row whatever its command, so a bad argument can neither open a window
        // nor end the application.
        EXPECT_TRUE(shell.app.created.empty());
        EXPECT_FALSE(shell.app.exited.has_value());
    }
}

// The fake's exit returns, so the answer can still be seen. A negative code passes unchanged, and
// a missing one means 0.
TEST(ShellCommands, ProcessControl) {
    Shell shell;
    EXPECT_EQ(shell.call("shell:exit", {{"code", -3}}).payload, "null");
    // An optional equals a number only when it holds one, so this also proves that exit was
    // called.
    EXPECT_EQ(shell.app.exited, -3);
    Shell defaults;
    EXPECT_EQ(defaults.call("shell:exit", Json::object()).payload, "null");
    EXPECT_EQ(defaults.app.exited, 0);
}

TEST(ShellCommands, RestartStartsTheVersionInstalledMeanwhile) {
    Shell before_any_install;
    EXPECT_EQ(before_any_install.call("shell:restart", Json::object()).payload, "null");
    ASSERT_TRUE(before_any_install.app.restarted_with.has_value());
    // The first dereference reaches the argument of restart, which is empty when nothing has been
    // installed.
    EXPECT_EQ(*before_any_install.app.restarted_with, std::nullopt) << "the running program starts again";

    Shell after_install;
    // Set after the rows were added to the table. The restart row must ask for the path when it is
    // called; a value kept from construction would still be empty.
    after_install.installed = "/home/u/.local/share/vantorel/current/vantorel";
    EXPECT_EQ(after_install.call("shell:restart", Json::object()).payload, "null");
    ASSERT_TRUE(after_install.app.restarted_with.has_value());
    EXPECT_EQ(*after_install.app.restarted_with, after_install.installed);
}

TEST(ShellCommands, ShowNotificationHandsItOverAndAnswersNull) {
    Shell shell;
    // This command carries no "shell:" prefix, unlike the others in the table.
    const auto reply = shell.call("show_notification", {{"id", "task-7"}, {"title", "创作完成"}, {"body", "一只猫"}});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.payload, "null");
    ASSERT_EQ(shell.notifications.shown.size(), 1u);
    EXPECT_EQ(shell.notifications.shown[0].id, "task-7");
    EXPECT_EQ(shell.notifications.shown[0].title, "创作完成");
    EXPECT_EQ(shell.notifications.shown[0].body, "一只猫");
}

// Each of the first three rows leaves out one key and the error must name that key; the last shows
// that a number is not turned into text.
TEST(ShellCommands, ShowNotificationArgumentsAreAllRequiredTexts) {
    const struct {
        Json args;
        std::string error;
    } cases[] = {
        {{{"title", "t"}, {"body", "b"}}, "invalid args `id` for command `show_notification`: missing field `id`"},
        {{{"id", "a"}, {"body", "b"}}, "invalid args `title` for command `show_notification`: missing field `title`"},
        {{{"id", "a"}, {"title", "t"}}, "invalid args `body` for command `show_notification`: missing field `body`"},
        {{{"id", 7}, {"title", "t"}, {"body", "b"}},
         "invalid args `id` for command `show_notification`: invalid type: integer `7`, expected a string"},
    };
    for (const auto& c : cases) {
        Shell shell;
        const auto reply = shell.call("show_notification", c.args);
        EXPECT_FALSE(reply.ok) << c.args.dump();
        EXPECT_EQ(reply.payload, c.error) << c.args.dump();
        // A notification with a bad argument must not be shown in part.
        EXPECT_TRUE(shell.notifications.shown.empty());
    }
}

}  // namespace
}  // namespace vantorel::shell
