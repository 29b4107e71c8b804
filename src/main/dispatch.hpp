#pragma once
// The host's command handler: matches one of the twelve command names,
// decodes the named arguments in table order, runs the body on the main
// thread or on a worker, and answers exactly once.

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/command_bodies.hpp"

namespace vantorel {

struct CommandReply {
    bool ok = false;
    std::string payload;  // JSON text of the value when ok, the failure text otherwise

    static CommandReply value(std::string json) { return {true, std::move(json)}; }
    static CommandReply failure(std::string text) { return {false, std::move(text)}; }
};

using ReplySink = std::function<void(CommandReply)>;

// Where worker commands run and how their answers get back to the main loop.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void run_in_background(std::function<void()> job) = 0;
    virtual void run_on_main(std::function<void()> job) = 0;
};

enum class DispatchOutcome { handled, declined };

class CommandDispatcher {
public:
    CommandDispatcher(CommandBodies& bodies, Executor& executor) : bodies_(bodies), executor_(executor) {}

    // `declined` (for a name that is not one of the twelve) leaves the reply
    // to the shell; otherwise `reply` is called exactly once, perhaps later.
    DispatchOutcome dispatch(std::string_view command, const nlohmann::json& args, ReplySink reply);

private:
    CommandBodies& bodies_;
    Executor& executor_;
};

}  // namespace vantorel
