/*
 * Builds the command tables that connect the page's named arguments to the file and clipboard
 * operations. Handlers that take arguments check them first and return a failure at the first bad
 * one; otherwise they return a piece of work that does the operation and turns its result into a
 * reply. The work captures long-lived objects by reference and arguments by value, because it can
 * outlive the handler call that made it.
 */
#include "files/commands.hpp"

#include "core/path_text.hpp"

namespace vantorel::files {

using bridge::Arguments;
using bridge::CommandReply;
using bridge::Placement;
using bridge::Work;
namespace args = bridge::args;

std::vector<bridge::Command> commands(FileBodies& bodies) {
    return {
        {"pick_file", Placement::main,
         [&bodies](const Arguments& in) -> Result<Work> {
             auto title = in.take("title", args::text);
             if (!title) return title.failure();
             auto accept = in.take("accept", args::text_list);
             if (!accept) return accept.failure();
             // The arguments are moved into the closure, which then owns them; the locals here end
             // with the handler.
             return bridge::answer_with([&bodies, title = std::move(title).value(), accept = std::move(accept).value()] {
                 return bridge::optional_text_reply(bodies.pick_file(title, accept));
             });
         }},
        {"read_local_file", Placement::main,
         [&bodies](const Arguments& in) -> Result<Work> {
             auto path = in.take("path", args::text);
             if (!path) return path.failure();
             auto name_override = in.take("fileNameOverride", args::optional_text);
             if (!name_override) return name_override.failure();
             return bridge::answer_with(
                 [&bodies, path = std::move(path).value(), name_override = std::move(name_override).value()] {
                     return bridge::record_reply(bodies.read_local_file(path, name_override));
                 });
         }},
        {"save_download_file", Placement::main,
         [&bodies](const Arguments& in) -> Result<Work> {
             auto file_name = in.take("fileName", args::text);
             if (!file_name) return file_name.failure();
             auto bytes = in.take("bytes", args::bytes);
             if (!bytes) return bytes.failure();
             return bridge::answer_with(
                 [&bodies, file_name = std::move(file_name).value(), bytes = std::move(bytes).value()] {
                     auto saved = bodies.save_download_file(file_name, bytes);
                     // Only a success has a value to put into JSON, so a failure has to leave
                     // first.
                     if (!saved) return CommandReply::failure(saved.error());
                     return bridge::json_reply(nlohmann::ordered_json(saved.value()));
                 });
         }},
        {"open_path", Placement::main,
         [&bodies](const Arguments& in) -> Result<Work> {
             auto path = in.take("path", args::text);
             if (!path) return path.failure();
             // Uses a plain Work instead of answer_with because the outcome arrives through a
             // callback: the sink is copied into it, so the reply can still be sent after this
             // lambda has returned.
             return Work([&bodies, path = std::move(path).value()](bridge::ReplySink reply) {
                 bodies.open_path(path, [reply](Result<void> opened) { reply(bridge::unit_reply(opened)); });
             });
         }},
    };
}

std::vector<bridge::Command> clipboard_commands(platform::Clipboard& clipboard, platform::GrantedPaths& granted,
                                               platform::SeenPastes& pastes) {
    return {
        {"read_clipboard_files", Placement::main,
         [&clipboard, &granted, &pastes](const Arguments&) -> Result<Work> {
             return Work([&clipboard, &granted, &pastes](bridge::ReplySink reply) {
                 // Taken now: the paste the user made is the one this read answers.
                 const bool pasted = pastes.take_paste();
                 // `pasted` is captured by value, so a paste noticed while the files are being
                 // read does not change what this read may grant.
                 clipboard.read_files([reply, &granted, pasted](Result<std::vector<platform::ClipboardFile>> files) {
                     if (!files) return reply(CommandReply::failure(files.error()));
                     auto out = nlohmann::ordered_json::array();
                     for (const auto& file : files.value()) {
                         // Comes before the reply, so a path is already granted when the page
                         // learns of it. Without a paste the paths are still listed, but none is
                         // granted.
                         if (pasted) granted.grant(file.path);
                         out.push_back({{"path", paths::to_text(file.path)}, {"temporary", file.temporary}});
                     }
                     // An empty list of files answers with an empty array, not a failure.
                     reply(bridge::json_reply(out));
                 });
             });
         }},
        {"discard_temporary_file", Placement::main,
         [&clipboard](const Arguments& in) -> Result<Work> {
             auto path = in.take("path", args::text);
             if (!path) return path.failure();
             // The page names the file by text, so the path is turned back into a native one
             // before the clipboard gets it.
             return bridge::answer_with([&clipboard, path = std::move(path).value()] {
                 return bridge::unit_reply(clipboard.discard_temporary_file(paths::from_text(path)));
             });
         }},
    };
}

}  // namespace vantorel::files
