#include <memory>

#include "core/worker_pool.hpp"
#include "platform/linux/main_loop.hpp"
#include "platform/shell.hpp"

namespace vantorel::platform {
namespace {

class MainLoopExecutor final : public Executor {
public:
    explicit MainLoopExecutor(std::size_t threads) : pool_(threads) {}

    void run_in_background(std::function<void()> job) override { pool_.submit(std::move(job)); }
    void run_on_main(std::function<void()> job) override { linux_backend::post_to_main_loop(std::move(job)); }

private:
    WorkerPool pool_;
};

}  // namespace

std::unique_ptr<Executor> make_main_loop_executor(std::size_t worker_threads) {
    return std::make_unique<MainLoopExecutor>(worker_threads);
}

}  // namespace vantorel::platform
