#pragma once
// The command table and its dispatch. Each row names one command, says once
// where its work runs, and turns the call's arguments into that work; the
// dispatcher finds the row by exact name, answers a bad argument with its
// text before any work starts, runs the work, and answers every call exactly
// once.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/arguments.hpp"
#include "bridge/reply.hpp"
#include "core/result.hpp"

namespace vantorel::bridge {

// Where a command's work runs.
enum class Placement {
    main,    // on the main thread, before the dispatcher returns or later from the main loop
    worker,  // on a background thread of its own; the answer is posted back to the main loop
    queued,  // on the one background thread all queued rows share, one at a time in call order;
             // the answer is posted back to the main loop
};

// A command's work with its decoded arguments; it answers through the sink
// exactly once.
using Work = std::function<void(ReplySink)>;

// Most work answers before it returns.
template <class Answer>
Work answer_with(Answer answer) {
    return [answer = std::move(answer)](ReplySink reply) { reply(answer()); };
}

struct Command {
    std::string name;
    Placement placement;
    // Decodes the arguments, first failure first; runs nothing.
    std::function<Result<Work>(const Arguments&)> prepare;
};

// Where worker and queued commands run and how their answers get back to
// the main loop.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void run_in_background(std::function<void()> job) = 0;
    // After every job queued before it has finished, never beside one.
    virtual void run_in_order(std::function<void()> job) = 0;
    virtual void run_on_main(std::function<void()> job) = 0;
};

class CommandTable {
public:
    // Fails when the name is taken: one name, one command.
    Result<void> add(Command command);
    Result<void> add(std::vector<Command> commands);
    const Command* find(std::string_view name) const;
    std::vector<std::string> names() const;

private:
    std::vector<Command> commands_;
};

class Dispatcher {
public:
    Dispatcher(const CommandTable& table, Executor& executor) : table_(table), executor_(executor) {}

    // A name that is not exactly in the table is answered with
    // "command <name> not found".
    void dispatch(std::string_view command, const nlohmann::json& args, ReplySink reply);

private:
    const CommandTable& table_;
    Executor& executor_;
};

}  // namespace vantorel::bridge
