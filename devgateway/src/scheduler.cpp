/*
 * Runs worker threads that each claim a task, wait out its simulated phases and finish it. The
 * workers share one mutex and condition variable: wake() raises a counter to end an idle wait, and
 * stop() sets a flag that also ends the phase pauses, then joins the threads.
 */
#include "scheduler.hpp"

#include <chrono>

#include "tasks.hpp"
#include "workflows.hpp"

namespace devgw {

Scheduler::Scheduler(Context& ctx) : ctx_(ctx) {}

Scheduler::~Scheduler() { stop(); }

void Scheduler::start() {
    for (int i = 0; i < ctx_.settings.workers; ++i) threads_.emplace_back([this] { work(); });
}

void Scheduler::stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so a worker cannot miss the notify between testing the flag and
        // going to sleep.
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

void Scheduler::wake() {
    {
        std::lock_guard lock(mutex_);
        ++wakeups_;
    }
    cv_.notify_all();
}

bool Scheduler::pause(double seconds) {
    const auto scaled = std::chrono::duration<double>(seconds * ctx_.settings.time_scale);
    std::unique_lock lock(mutex_);
    // A wake() during a pause only retests stopping_, and the remaining time is still waited out.
    // With a time_scale of 0.5, a 2 second phase takes 1 second.
    return !cv_.wait_for(lock, scaled, [this] { return stopping_; });
}

void Scheduler::work() {
    for (;;) {
        std::uint64_t seen = 0;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            // Read before claiming, so a wake() that arrives during the claim makes the counter
            // differ and the idle wait returns at once.
            seen = wakeups_;
        }
        std::optional<Claim> claim;
        try {
            claim = claim_next_task(ctx_);
        } catch (const std::exception& e) {
            ctx_.log(std::string("scheduler: ") + e.what());
        }
        if (!claim) {
            // Nothing queued: sleep until a task arrives. The timeout is a
            // safety net for wake-ups that race with the claim above.
            std::unique_lock lock(mutex_);
            cv_.wait_for(lock, std::chrono::seconds(1), [&] { return stopping_ || wakeups_ != seen; });
            continue;
        }
        try {
            const WorkflowDef* def = find_workflow(claim->workflow_key);
            const double run_seconds = def ? def->run_seconds : 1.0;
            if (!pause(kProvisionSeconds)) return;  // left in provisioning; requeued at next start
            // On false the worker drops this claim and looks for another task.
            if (!advance_task(ctx_, claim->id, claim->epoch, "running")) continue;
            if (!pause(run_seconds)) return;
            finish_task(ctx_, *claim);
        } catch (const std::exception& e) {
            ctx_.log(std::string("scheduler: ") + e.what());
        }
    }
}

}  // namespace devgw
