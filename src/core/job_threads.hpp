#pragma once
// Background jobs that never wait for one another: every job gets a thread
// of its own the moment it is started, so a slow upload cannot hold up a task
// creation behind it. Threads that have finished are joined as new jobs
// start; the destructor waits for the jobs still running.

#include <atomic>
#include <condition_variable>
#include <deque>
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

// Background jobs that must not overlap and must keep the order they were
// queued in: one thread runs them one after another. The thread starts with
// the first job, and the destructor runs what is queued before it returns,
// so nothing queued is lost.
class SerialQueue {
public:
    SerialQueue() = default;
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void push(std::function<void()> job);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> jobs_;
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace vantorel
