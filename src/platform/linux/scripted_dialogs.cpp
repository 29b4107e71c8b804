/*
 * Answers file dialogs from a JSON script, with nothing shown on screen. Each dialog method packs
 * its request into a JSON object and passes it to one shared routine, which logs the request and
 * picks an answer by kind and position. The script's contents are not kept between dialogs, but
 * the per-kind counts are, so a test can change the file midway without starting the numbering
 * again.
 */
#include "platform/linux/scripted_dialogs.hpp"

#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "core/environment.hpp"

namespace vantorel::platform::linux_backend {
namespace {

using Json = nlohmann::json;

Json filters_json(const std::vector<FileFilter>& filters) {
    Json out = Json::array();
    for (const auto& filter : filters) out.push_back({{"name", filter.name}, {"patterns", filter.patterns}});
    return out;
}

// An absent path becomes null rather than a missing key, so logged requests of one kind have the
// same keys.
Json optional_path(const std::optional<std::filesystem::path>& path) {
    return path ? Json(path->string()) : Json(nullptr);
}

class ScriptedDialogs final : public FileDialogs {
public:
    explicit ScriptedDialogs(std::filesystem::path script) : script_(std::move(script)) {}

    DialogAnswer open_file(const OpenFileRequest& request) override {
        return answer("open", {{"title", request.title}, {"filters", filters_json(request.filters)}});
    }

    DialogAnswer save_file(const SaveFileRequest& request) override {
        return answer("save", {{"title", request.title ? Json(*request.title) : Json(nullptr)},
                               {"filters", filters_json(request.filters)},
                               {"start_folder", optional_path(request.start_folder)},
                               {"initial_name", request.initial_name}});
    }

    DialogAnswer choose_folder(const FolderRequest& request) override {
        return answer("folder", {{"title", request.title}, {"start_folder", optional_path(request.start_folder)}});
    }

private:
    // A script that cannot be read or parsed answers every dialog with a
    // cancel, which the test then sees as the command's answer.
    std::optional<std::filesystem::path> answer(const std::string& kind, Json request) {
        // Counted before the script is read, so a dialog cancelled by an unreadable script still
        // uses up its place: the next one of that kind gets index 1, not 0.
        const std::size_t index = asked_[kind]++;
        std::ifstream in(script_);
        // With exceptions off, a missing file or bad JSON gives a discarded value, which the next
        // line turns into a cancel.
        const Json script = Json::parse(in, nullptr, false);
        if (script.is_discarded() || !script.is_object()) return std::nullopt;

        request["kind"] = kind;
        // Logged before the answer is looked up, so a dialog that ends in a cancel for want of one
        // is recorded too.
        if (const auto record = script.find("record"); record != script.end() && record->is_string()) {
            std::ofstream log(record->get<std::string>(), std::ios::app);
            // The default error handler throws on bytes that are not UTF-8, which a path may hold;
            // this one substitutes them. An indent of -1 keeps the request on one line.
            log << request.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
        }

        const auto answers = script.find("answers");
        if (answers == script.end() || !answers->is_object()) return std::nullopt;
        const auto list = answers->find(kind);
        if (list == answers->end() || !list->is_array() || index >= list->size()) return std::nullopt;
        const Json& chosen = (*list)[index];
        if (!chosen.is_object()) return std::nullopt;
        // Only a string path counts as a choice; an object without one cancels, whatever else it
        // holds.
        const auto path = chosen.find("path");
        if (path == chosen.end() || !path->is_string()) return std::nullopt;
        return std::filesystem::path(path->get<std::string>());
    }

    std::filesystem::path script_;
    std::map<std::string, std::size_t> asked_;
};

}  // namespace

std::unique_ptr<FileDialogs> make_scripted_dialogs_from_environment() {
    const auto script = process_environment()("VANTOREL_TEST_DIALOGS");
    if (!script || script->empty()) return nullptr;
    return std::make_unique<ScriptedDialogs>(*script);
}

}  // namespace vantorel::platform::linux_backend
