#pragma once
// Tasks: creation with its charge, the user's list, deletion, result files,
// and the state changes the scheduler and the admin API make.

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>

#include "context.hpp"
#include "http.hpp"
#include "outcome.hpp"

namespace devgw {

bool is_final_status(const std::string& status);

struct Claim {
    std::string id;
    std::int64_t epoch = 0;
    std::string workflow_key;
    json params;
};

// Takes the oldest queued task into provisioning; nothing when none waits.
std::optional<Claim> claim_next_task(Context& ctx);
// Moves a claimed task on, unless someone else changed it meanwhile.
bool advance_task(Context& ctx, const std::string& id, std::int64_t epoch, const std::string& status);
// Produces the result file and marks the task succeeded (or failed, with
// refund, when the file cannot be made).
void finish_task(Context& ctx, const Claim& claim);
// Marks a task failed and returns its credits once.
bool fail_task(Context& ctx, const std::string& id, std::optional<std::int64_t> epoch, const std::string& message);
// After a restart, tasks caught mid-run go back to the queue.
int requeue_interrupted_tasks(Context& ctx);
// Admin: puts a task into any status, with the side effects that status needs.
Outcome<Done> force_task_status(Context& ctx, const std::string& id, const std::string& status);
// Admin/bench: inserts finished or waiting tasks without charging.
Outcome<int> seed_tasks(Context& ctx, std::int64_t user_id, const std::string& workflow_key, int count,
                        const std::string& status, const std::string& prompt);

void register_task_routes(httplib::Server& server, Context& ctx);

}  // namespace devgw
