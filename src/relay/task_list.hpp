#pragma once
// The polled task list, read on the host. The page asks for the list every
// few seconds and it is nearly always what it was, or that with one task moved
// on; handing the page tens of thousands of unchanged records each time cost
// its thread more than anything it then did with them. The reader compares
// each answer with the last one it read and tells the page only what changed:
// nothing, or the records that are new and where every other one stood.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantorel::relay {

// `count` consecutive records of the new list that stood from `from` on in
// the last one, or, with `from` of -1, `count` records that are new.
struct ListRun {
    std::int64_t from = -1;
    std::size_t count = 0;

    bool operator==(const ListRun&) const = default;
};

struct TaskListChange {
    bool changed = false;
    // The version a change applies to; -1 for a list read from nothing, which
    // applies to any. Unused when nothing changed.
    std::int64_t base = -1;
    std::int64_t version = 0;
    std::vector<ListRun> runs;
    // The new records as the gateway sent them, in list order.
    nlohmann::ordered_json fresh = nlohmann::ordered_json::array();
};

// {"kind":"unchanged","version"} or {"kind":"changed","base","version","runs":[[from,count],...],"fresh":[...]}.
nlohmann::ordered_json to_json(const TaskListChange& change);

// Reads successive answers of one list; safe to call from any thread, one
// read at a time.
class TaskListReader {
public:
    // The change this answer brings; `full` reads it as if nothing came
    // before. Text that is not JSON gives nullopt and is not remembered, so
    // the next answer is compared with the last readable one. A JSON value
    // other than an array reads as an empty list.
    std::optional<TaskListChange> read(std::string body, bool full);

private:
    std::mutex mutex_;
    bool known_ = false;
    std::string body_;
    std::vector<std::string> texts_;  // each record of the last list, as compact JSON
    std::int64_t version_ = 0;
};

}  // namespace vantorel::relay
