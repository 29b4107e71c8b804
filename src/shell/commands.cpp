/*
 * Builds the tables of commands through which the page manages windows, ends or restarts the
 * program and shows notifications. A handler works in two stages: it first takes and checks its
 * arguments, returning the first failure, and then hands back a Work whose closure makes the
 * platform call and forms the reply. Bad arguments are therefore refused before the platform is
 * touched. The closures own the decoded values but refer to the application or notification
 * object, which must still exist when they run. All these commands are placed on the main thread.
 */
#include "shell/commands.hpp"

#include <cstdint>
#include <limits>

namespace vantorel::shell {

using bridge::Arguments;
using bridge::CommandReply;
using bridge::Placement;
using bridge::Work;
namespace args = bridge::args;

namespace {

// Built from the same two constants that window_size passes as bounds, so the range named in an
// error cannot drift from the range applied.
const std::string kSizeRange =
    "an integer from " + std::to_string(platform::kMinWindowSize) + " to " + std::to_string(platform::kMaxWindowSize);

// The result has two layers: a failure means the argument was refused, while an empty optional
// inside a success means none was given and selects `fallback`. The narrowing cast to int relies
// on the bounds handed to optional_integer.
Result<int> window_size(const Arguments& in, const char* name, int fallback) {
    auto size = in.take(name, [](const nlohmann::json* value, const char*) {
        return args::optional_integer(value, platform::kMinWindowSize, platform::kMaxWindowSize, kSizeRange);
    });
    if (!size) return size.failure();
    return size.value() ? static_cast<int>(*size.value()) : fallback;
}

// Unlike window_size, the fallback goes into the decoder itself, so no optional is left to unwrap
// here.
Result<bool> flag(const Arguments& in, const char* name, bool fallback) {
    return in.take(name, [fallback](const nlohmann::json* value, const char*) { return args::flag(value, fallback); });
}

// The order of the takes decides which error the page sees when several arguments are bad: a bad
// label hides a bad width. The fallbacks are read from the fresh `spec`, so the defaults for size
// and flags are kept in WindowSpec alone and must not be overwritten before they are read.
Result<platform::WindowSpec> window_spec(const Arguments& in, const std::string& product_name) {
    platform::WindowSpec spec;
    auto label = in.take("label", args::text);
    if (!label) return label.failure();
    auto url = in.take("url", args::text);
    if (!url) return url.failure();
    auto title = in.take("title", args::optional_text);
    if (!title) return title.failure();
    auto width = window_size(in, "width", spec.width);
    if (!width) return width.failure();
    auto height = window_size(in, "height", spec.height);
    if (!height) return height.failure();
    auto center = flag(in, "center", spec.center);
    if (!center) return center.failure();
    auto resizable = flag(in, "resizable", spec.resizable);
    if (!resizable) return resizable.failure();
    auto focus = flag(in, "focus", spec.focus);
    if (!focus) return focus.failure();
    spec.label = std::move(label).value();
    spec.url = std::move(url).value();
    spec.title = title.value().value_or(product_name);
    spec.width = width.value();
    spec.height = height.value();
    spec.center = center.value();
    spec.resizable = resizable.value();
    spec.focus = focus.value();
    return spec;
}

}  // namespace

// `product_name` is copied into the handler, so the table does not depend on the caller's string;
// `app` is held by reference.
std::vector<bridge::Command> window_commands(platform::Application& app, std::string product_name) {
    return {
        {"shell:create_window", Placement::main,
         [&app, product_name](const Arguments& in) -> Result<Work> {
             auto spec = window_spec(in, product_name);
             if (!spec) return spec.failure();
             return bridge::answer_with([&app, spec = std::move(spec).value()] {
                 auto& windows = app.windows();
                 // The address is worked out inside the closure, after decoding has succeeded, so
                 // a bad one becomes a failed reply instead of a failed Result<Work>. No window is
                 // created in that case.
                 auto address = platform::window_address(spec.url);
                 if (!address) return CommandReply::failure(address.error());
                 return bridge::unit_reply(windows.create(spec, address.value()));
             });
         }},
        {"shell:close_window", Placement::main,
         [&app](const Arguments& in) -> Result<Work> {
             auto label = in.take("label", args::text);
             if (!label) return label.failure();
             return bridge::answer_with(
                 [&app, label = std::move(label).value()] { return bridge::unit_reply(app.windows().close(label)); });
         }},
        {"shell:window_labels", Placement::main,
         [&app](const Arguments&) -> Result<Work> {
             return bridge::answer_with([&app] { return bridge::json_reply(app.windows().labels()); });
         }},
    };
}

std::vector<bridge::Command> process_commands(platform::Application& app, RestartProgram restart_program) {
    return {
        {"shell:exit", Placement::main,
         [&app](const Arguments& in) -> Result<Work> {
             auto code = in.take("code", [](const nlohmann::json* value, const char*) {
                 return args::optional_integer(value, std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max(), "i32");
             });
             if (!code) return code.failure();
             // With no code given the status is 0. The bounds above are those of a 32-bit signed
             // integer, so the cast loses nothing where int has 32 bits.
             const int status = static_cast<int>(code.value().value_or(0));
             return bridge::answer_with([&app, status] {
                 app.exit(status);
                 return bridge::null_reply();
             });
         }},
        {"shell:restart", Placement::main,
         [&app, restart_program](const Arguments&) -> Result<Work> {
             // The function is called when the work runs, not when the table is built, so its
             // answer reflects that moment. An empty std::function would throw if called, hence
             // the test; it then counts as having no other program to start.
             return bridge::answer_with([&app, restart_program] {
                 app.restart(restart_program ? restart_program() : std::nullopt);
                 return bridge::null_reply();
             });
         }},
    };
}

std::vector<bridge::Command> notification_commands(platform::Notifications& notifications) {
    return {
        {"show_notification", Placement::main,
         [&notifications](const Arguments& in) -> Result<Work> {
             auto id = in.take("id", args::text);
             if (!id) return id.failure();
             auto title = in.take("title", args::text);
             if (!title) return title.failure();
             auto body = in.take("body", args::text);
             if (!body) return body.failure();
             // The braces fill Notification by position, so id, title and body must stay in the
             // order of its members.
             return bridge::answer_with([&notifications, notification = platform::Notification{
                                                             std::move(id).value(), std::move(title).value(),
                                                             std::move(body).value()}] {
                 notifications.show(notification);
                 return bridge::null_reply();
             });
         }},
    };
}

}  // namespace vantorel::shell
