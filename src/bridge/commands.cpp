#include "bridge/commands.hpp"

#include <memory>
#include <utility>

namespace vantorel::bridge {
namespace {

// A sink that answers once: later answers, and the answer of work that
// throws after it has answered, are dropped. The sink it wraps is let go as
// it answers, on the thread that answers: work that runs on after its answer
// (a watch, for minutes) must not keep the platform's reply, whose engine
// objects may not outlive what the engine lent them for.
ReplySink once(ReplySink reply) {
    auto waiting = std::make_shared<ReplySink>(std::move(reply));
    return [waiting](CommandReply answer) {
        if (!*waiting) return;
        const auto sink = std::exchange(*waiting, nullptr);
        sink(std::move(answer));
    };
}

// Every call settles: work that throws (out of memory, say) answers with a text.
void run_guarded(const Work& work, const ReplySink& reply) {
    try {
        work(reply);
    } catch (const std::exception& error) {
        reply(CommandReply::failure(error.what()));
    }
}

}  // namespace

Result<void> CommandTable::add(Command command) {
    if (find(command.name) != nullptr) return Failure{"command `" + command.name + "` is registered twice"};
    commands_.push_back(std::move(command));
    return {};
}

Result<void> CommandTable::add(std::vector<Command> commands) {
    for (auto& command : commands) {
        if (auto added = add(std::move(command)); !added) return added;
    }
    return {};
}

const Command* CommandTable::find(std::string_view name) const {
    for (const auto& command : commands_) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> out;
    for (const auto& command : commands_) out.push_back(command.name);
    return out;
}

void Dispatcher::dispatch(std::string_view name, const nlohmann::json& args, ReplySink reply) {
    reply = once(std::move(reply));
    const Command* command = table_.find(name);
    if (command == nullptr) {
        reply(CommandReply::failure("command " + std::string(name) + " not found"));
        return;
    }
    Result<Work> work = Failure{};
    try {
        work = command->prepare(Arguments(name, args));
    } catch (const std::exception& error) {
        reply(CommandReply::failure(error.what()));
        return;
    }
    if (!work) {
        reply(CommandReply::failure(work.error()));
        return;
    }
    if (command->placement == Placement::main) {
        run_guarded(work.value(), reply);
        return;
    }
    // The answer is made off the main thread and handed to the main loop.
    auto job = [this, work = std::move(work).value(), reply]() {
        run_guarded(work, [this, reply](CommandReply answer) {
            executor_.run_on_main([reply, answer = std::move(answer)]() mutable { reply(std::move(answer)); });
        });
    };
    try {
        if (command->placement == Placement::queued)
            executor_.run_in_order(std::move(job));
        else
            executor_.run_in_background(std::move(job));
    } catch (const std::exception& error) {
        // No thread could be started for it.
        reply(CommandReply::failure(error.what()));
    }
}

}  // namespace vantorel::bridge
