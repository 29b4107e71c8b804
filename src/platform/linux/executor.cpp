#include <glib.h>

#include <memory>

#include "core/worker_pool.hpp"
#include "platform/shell.hpp"

namespace vantorel::platform {
namespace {

using Job = std::function<void()>;

gboolean run_posted_job(gpointer data) {
    (*static_cast<Job*>(data))();
    return G_SOURCE_REMOVE;
}

void destroy_posted_job(gpointer data) { std::unique_ptr<Job>(static_cast<Job*>(data)); }

class MainLoopExecutor final : public Executor {
public:
    explicit MainLoopExecutor(std::size_t threads) : pool_(threads) {}

    void run_in_background(Job job) override { pool_.submit(std::move(job)); }

    void run_on_main(Job job) override {
        // GLib owns the job until the source is destroyed.
        g_idle_add_full(G_PRIORITY_DEFAULT, &run_posted_job, std::make_unique<Job>(std::move(job)).release(),
                        &destroy_posted_job);
    }

private:
    WorkerPool pool_;
};

}  // namespace

std::unique_ptr<Executor> make_main_loop_executor(std::size_t worker_threads) {
    return std::make_unique<MainLoopExecutor>(worker_threads);
}

}  // namespace vantorel::platform
