/*
 * Describes each polled answer relative to the last list read. The reader indexes the old records
 * by their compact text, walks the new ones in order and gives each its old position or -1;
 * neighbouring positions merge into runs, and to_json writes the result out. One lock covers a
 * whole read, so the stored body, texts and version change together.
 */
#include "relay/task_list.hpp"

#include <unordered_map>
#include <utility>

namespace vantorel::relay {
namespace {

using Json = nlohmann::ordered_json;

std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

void extend(std::vector<ListRun>& runs, std::int64_t from) {
    if (!runs.empty()) {
        auto& last = runs.back();
        // After a run {4, 2}, a record from 6 extends it to {4, 3}, since 4 + 2 == 6; one from 7
        // starts a new run.
        const bool continues = from < 0 ? last.from < 0 : last.from >= 0 && last.from + static_cast<std::int64_t>(last.count) == from;
        if (continues) {
            ++last.count;
            return;
        }
    }
    runs.push_back({from < 0 ? -1 : from, 1});
}

}  // namespace

nlohmann::ordered_json to_json(const TaskListChange& change) {
    Json out;
    if (!change.changed) {
        out["kind"] = "unchanged";
        out["version"] = change.version;
        return out;
    }
    out["kind"] = "changed";
    out["base"] = change.base;
    out["version"] = change.version;
    auto& runs = out["runs"] = Json::array();
    for (const auto& run : change.runs) runs.push_back(Json::array({run.from, run.count}));
    out["fresh"] = change.fresh;
    return out;
}

std::optional<TaskListChange> TaskListReader::read(std::string body, bool full) {
    const std::lock_guard lock(mutex_);
    const bool known = known_ && !full;
    if (known && body == body_) return TaskListChange{false, -1, version_, {}, Json::array()};
    Json parsed = Json::parse(body, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;

    // Where each record of the last list stood, by its exact text; equal texts
    // are matched in order, so duplicates keep their places.
    std::unordered_map<std::string_view, std::vector<std::size_t>> before;
    std::unordered_map<std::string_view, std::size_t> taken;
    if (known) {
        // The keys are views into texts_, so texts_ may be replaced only once the matching is
        // over.
        for (std::size_t index = 0; index < texts_.size(); ++index) before[texts_[index]].push_back(index);
    }
    TaskListChange change;
    change.changed = true;
    std::vector<std::string> texts;
    bool same_order = true;
    if (parsed.is_array()) {
        texts.reserve(parsed.size());
        for (auto& element : parsed) {
            std::string text = compact(element);
            std::int64_t from = -1;
            if (const auto places = before.find(text); places != before.end()) {
                // Keyed by the old text's view, because the local `text` is moved away below.
                auto& next = taken[places->first];
                if (next < places->second.size()) from = static_cast<std::int64_t>(places->second[next++]);
            }
            if (from < 0) change.fresh.push_back(std::move(element));
            same_order = same_order && from == static_cast<std::int64_t>(texts.size());
            extend(change.runs, from);
            texts.push_back(std::move(text));
        }
    }
    // Old A, B, C against new A, B keeps each index, so only the length shows that C is gone.
    same_order = same_order && texts.size() == texts_.size();

    known_ = true;
    body_ = std::move(body);
    texts_ = std::move(texts);
    // The same records in different bytes keep the version, yet the new body is already stored for
    // the quick comparison above.
    if (known && same_order) return TaskListChange{false, -1, version_, {}, Json::array()};
    change.base = known ? version_ : -1;
    change.version = ++version_;
    return change;
}

}  // namespace vantorel::relay
