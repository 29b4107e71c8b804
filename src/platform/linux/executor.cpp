/*
 * Runs jobs for the bridge in one of three ways: on background threads, one after another through
 * a serial queue, or on the main loop.
 */
#include <memory>

#include "core/job_threads.hpp"
#include "platform/linux/main_loop.hpp"

namespace vantorel::platform::linux_backend {
namespace {

class MainLoopExecutor final : public bridge::Executor {
public:
    void run_in_background(std::function<void()> job) override { threads_.start(std::move(job)); }
    void run_in_order(std::function<void()> job) override { queue_.push(std::move(job)); }
    void run_on_main(std::function<void()> job) override { post_to_main_loop(std::move(job)); }

private:
    // Members are destroyed in reverse order, so queue_ goes before threads_.
    JobThreads threads_;
    SerialQueue queue_;
};

}  // namespace

std::unique_ptr<bridge::Executor> make_main_loop_executor() { return std::make_unique<MainLoopExecutor>(); }

}  // namespace vantorel::platform::linux_backend
