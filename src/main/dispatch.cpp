/*
 * Finds a command by name in a fixed table, decodes its arguments and turns the body's result into
 * a reply. Decoding happens on the calling thread for both kinds of command; a worker job carries
 * only decoded values. A bad argument is thrown as ArgumentError and caught in dispatch, which
 * replies with its text, while other standard exceptions from a body become failure replies in
 * run_guarded. Worker answers return through the executor, so the reply sink is called on the main
 * loop.
 */
#include "main/dispatch.hpp"

#include <array>
#include <memory>

#include "config/build_config.hpp"
#include "main/command_args.hpp"
#include "main/command_json.hpp"

namespace vantorel {
namespace {

using Json = nlohmann::json;

// Decoding stops at the first bad argument, which names itself in the text.
struct ArgumentError {
    std::string text;
};

// Holds a view and a reference to the caller's data, so it is valid only during the dispatch call.
// Worker jobs must capture decoded values, not this object.
class Arguments {
public:
    Arguments(std::string_view command, const Json& args) : command_(command), args_(args) {}

    // An absent member reaches the decoder as a null pointer, so the decoder decides whether
    // absence is an error. Any failure leaves by exception, which lets the table entries use the
    // result without checking it.
    template <class Decode>
    auto take(const char* name, Decode decode) {
        const Json* member = nullptr;
        if (args_.is_object()) {
            // A null argument value falls through both branches and counts as an object without
            // members, so commands that need no arguments accept it.
            if (auto found = args_.find(name); found != args_.end()) member = &*found;
        } else if (!args_.is_null()) {
            // A non-object argument value has no members at all; say what it was.
            throw ArgumentError{prefix(name) + "invalid type: " + args::describe_unexpected(args_) + ", expected a map"};
        }
        auto decoded = decode(member, name);
        if (!decoded) throw ArgumentError{prefix(name) + decoded.error()};
        return std::move(decoded).value();
    }

private:
    // With the decoder's text added, a call may fail with "invalid args `path` for command
    // `open_path`: missing field `path`".
    std::string prefix(const char* name) const {
        return "invalid args `" + std::string(name) + "` for command `" + std::string(command_) + "`: ";
    }

    std::string_view command_;
    const Json& args_;
};

CommandReply null_reply() { return CommandReply::value("null"); }

// Keeps three outcomes apart: a failure, success without a value (JSON null) and success with a
// value, which is encoded as a quoted JSON string.
template <class T>
CommandReply optional_text_reply(const Result<std::optional<T>>& result) {
    if (!result) return CommandReply::failure(result.error());
    if (!result.value()) return null_reply();
    return CommandReply::value(encode_reply(nlohmann::ordered_json(*result.value())));
}

// A command without a result answers null on success, so the payload is still valid JSON.
CommandReply unit_reply(const Result<void>& result) {
    return result ? null_reply() : CommandReply::failure(result.error());
}

template <class T>
CommandReply record_reply(const Result<T>& result) {
    if (!result) return CommandReply::failure(result.error());
    // The to_json overload is picked by the record type, so a new record needs its own overload
    // before it can be returned here.
    return CommandReply::value(encode_reply(to_json(result.value())));
}

enum class RunsOn { main, worker };

// Exactly one of the two function pointers is set in each row, and it must match runs_on: dispatch
// picks the pointer by that field and does not test it for null.
struct Entry {
    std::string_view name;
    RunsOn runs_on;
    // Main-thread entries answer at once; worker entries return a job that
    // computes the answer away from the main thread.
    CommandReply (*main)(CommandBodies&, Arguments&);
    std::function<CommandReply()> (*worker)(const CommandBodies&, Arguments&);
};

const std::array<Entry, 12>& command_table() {
    // Built once, on first use. The array size must equal the number of rows: a surplus slot would
    // have an empty name and null pointers, and an empty command name would match it.
    static const std::array<Entry, 12> table{{
        {"get_client_version", RunsOn::main,
         [](CommandBodies&, Arguments&) { return CommandReply::value(Json(build::kVersion).dump()); }, nullptr},
        {"get_default_download_dir", RunsOn::main,
         [](CommandBodies& bodies, Arguments&) { return optional_text_reply(bodies.get_default_download_dir()); },
         nullptr},
        {"choose_default_download_dir", RunsOn::main,
         [](CommandBodies& bodies, Arguments&) { return optional_text_reply(bodies.choose_default_download_dir()); },
         nullptr},
        {"load_auth_state", RunsOn::main,
         [](CommandBodies& bodies, Arguments&) {
             // Handled here because the stored state is encoded as an object through to_json,
             // while optional_text_reply would need a value that converts to JSON directly.
             auto loaded = bodies.load_auth_state();
             if (!loaded) return CommandReply::failure(loaded.error());
             if (!loaded.value()) return null_reply();
             return CommandReply::value(encode_reply(to_json(*loaded.value())));
         },
         nullptr},
        {"save_auth_state", RunsOn::main,
         [](CommandBodies& bodies, Arguments& in) {
             auto state = in.take("state", args::auth_state);
             return unit_reply(bodies.save_auth_state(state));
         },
         nullptr},
        {"clear_auth_state", RunsOn::main,
         [](CommandBodies& bodies, Arguments&) { return unit_reply(bodies.clear_auth_state()); }, nullptr},
        {"pick_file", RunsOn::main,
         [](CommandBodies& bodies, Arguments& in) {
             // Separate statements fix the order of decoding. As arguments of one call they could
             // be evaluated in any order, and which problem gets reported would vary.
             auto title = in.take("title", args::text);
             auto accept = in.take("accept", args::text_list);
             return optional_text_reply(bodies.pick_file(title, accept));
         },
         nullptr},
        {"read_local_file", RunsOn::main,
         [](CommandBodies& bodies, Arguments& in) {
             auto path = in.take("path", args::text);
             // May be absent or null here, unlike the upload command's argument of the same name,
             // which must be a string.
             auto name_override = in.take("fileNameOverride", args::optional_text);
             return record_reply(bodies.read_local_file(path, name_override));
         },
         nullptr},
        {"save_download_file", RunsOn::main,
         [](CommandBodies& bodies, Arguments& in) {
             auto file_name = in.take("fileName", args::text);
             auto bytes = in.take("bytes", args::bytes);
             auto saved = bodies.save_download_file(file_name, bytes);
             if (!saved) return CommandReply::failure(saved.error());
             // Wrapping the path as a JSON value adds the quotes and escapes that a plain string
             // lacks.
             return CommandReply::value(encode_reply(nlohmann::ordered_json(saved.value())));
         },
         nullptr},
        {"open_path", RunsOn::main,
         [](CommandBodies& bodies, Arguments& in) {
             auto path = in.take("path", args::text);
             return unit_reply(bodies.open_path(path));
         },
         nullptr},
        {"upload_asset_native", RunsOn::worker, nullptr,
         [](const CommandBodies& bodies, Arguments& in) -> std::function<CommandReply()> {
             // Braced initialisation evaluates from left to right, so the first bad argument in
             // this order is the one reported. The order must also match the members of
             // UploadAssetArgs, since they are all strings and a swap would still compile.
             UploadAssetArgs request{
                 in.take("gatewayUrl", args::text),       in.take("accessToken", args::text),
                 in.take("filePath", args::text),         in.take("fileNameOverride", args::text),
                 in.take("assetKind", args::text),
             };
             // The request is moved into the job because the arguments are gone by the time it
             // runs. The bodies are held by reference and must outlive the job.
             return [&bodies, request = std::move(request)] {
                 return record_reply(bodies.upload_asset_native(request));
             };
         }},
        {"post_json_native", RunsOn::worker, nullptr,
         [](const CommandBodies& bodies, Arguments& in) -> std::function<CommandReply()> {
             PostJsonArgs request{
                 in.take("gatewayUrl", args::text),
                 in.take("accessToken", args::text),
                 in.take("path", args::text),
                 in.take("payloadJson", args::text),
             };
             return [&bodies, request = std::move(request)] { return record_reply(bodies.post_json_native(request)); };
         }},
    }};
    return table;
}

// Every call settles: a body that throws (out of memory, say) answers with a text.
template <class Body>
CommandReply run_guarded(const Body& body) {
    try {
        return body();
    } catch (const ArgumentError&) {
        // Passed on to dispatch, which holds the reply sink and answers with the argument's own
        // text.
        throw;
    } catch (const std::exception& error) {
        return CommandReply::failure(error.what());
    }
}

}  // namespace

DispatchOutcome CommandDispatcher::dispatch(std::string_view command, const Json& args, ReplySink reply) {
    const auto& table = command_table();
    const Entry* entry = nullptr;
    for (const auto& candidate : table) {
        if (candidate.name == command) entry = &candidate;
    }
    // Returns without calling `reply`, since a declined command is answered elsewhere.
    if (entry == nullptr) return DispatchOutcome::declined;

    Arguments arguments(command, args);
    try {
        if (entry->runs_on == RunsOn::main) {
            // The body finishes before `reply` is called, so a bad argument thrown on the way
            // leaves the sink unused for the handler below.
            reply(run_guarded([&] { return entry->main(bodies_, arguments); }));
            return DispatchOutcome::handled;
        }
        // Arguments are decoded here, before `reply` is moved away, so the handler below still has
        // a usable sink if one is bad.
        auto job = entry->worker(bodies_, arguments);
        // The reply sink is shared: it travels to the worker and back to the main loop.
        auto sink = std::make_shared<ReplySink>(std::move(reply));
        // The job uses executor_ through `this`, so the dispatcher must stay alive until its
        // background jobs have run.
        executor_.run_in_background([this, job = std::move(job), sink] {
            auto answer = std::make_shared<CommandReply>(run_guarded(job));
            // Only the call to the sink goes back to the main loop. The answer sits behind a
            // shared pointer because the lambda's captures are const, and the pointer still allows
            // the payload to be moved out.
            executor_.run_on_main([sink, answer] { (*sink)(std::move(*answer)); });
        });
    } catch (const ArgumentError& error) {
        reply(CommandReply::failure(error.text));
    }
    return DispatchOutcome::handled;
}

}  // namespace vantorel
