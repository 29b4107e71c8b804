#pragma once
// Background jobs that never wait for one another: every job gets a thread
// of its own the moment it is started, so a slow upload cannot hold up a task
// creation behind it. Threads that have finished are joined as new jobs
// start; the destructor waits for the jobs still running.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace vantorel {

class JobThreads {
public:
    JobThreads() = default;
    ~JobThreads();
    JobThreads(const JobThreads&) = delete;
    JobThreads& operator=(const JobThreads&) = delete;

    void start(std::function<void()> job);

    // Jobs started and not yet finished.
    std::size_t running() const;

private:
    struct Running {
        std::shared_ptr<std::atomic<bool>> finished;
        std::thread thread;
    };
    void join_finished();

    mutable std::mutex mutex_;
    std::list<Running> threads_;
};

}  // namespace vantorel
