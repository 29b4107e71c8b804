/*
 * Runs background jobs in two ways: JobThreads gives each job a thread and a shared finished flag,
 * and SerialQueue feeds one worker from a queue. In both, a mutex guards the container and is
 * released while a job runs or a thread is joined.
 */
#include "core/job_threads.hpp"

namespace vantorel {

JobThreads::~JobThreads() {
    std::list<Running> remaining;
    {
        std::lock_guard lock(mutex_);
        remaining.swap(threads_);
    }
    for (auto& entry : remaining) entry.thread.join();
}

void JobThreads::start(std::function<void()> job) {
    join_finished();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([job = std::move(job), finished] {
        job();
        finished->store(true);
    });
    std::lock_guard lock(mutex_);
    threads_.push_back(Running{std::move(finished), std::move(thread)});
}

std::size_t JobThreads::running() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& entry : threads_)
        if (!entry.finished->load()) ++count;
    return count;
}

void JobThreads::join_finished() {
    std::list<Running> done;
    {
        std::lock_guard lock(mutex_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            // Taken before the splice, which moves the node into done, where stepping on from it
            // would walk the wrong list.
            const auto next = std::next(it);
            if (it->finished->load()) done.splice(done.end(), threads_, it);
            it = next;
        }
    }
    for (auto& entry : done) entry.thread.join();
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    queued_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void SerialQueue::push(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    queued_.notify_one();
}

void SerialQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
        // The wait ends with an empty queue only when closing, so jobs still queued run before the
        // thread ends.
        if (jobs_.empty()) return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        // Unlocked so that other threads, or the job itself, can push meanwhile.
        lock.unlock();
        job();
        lock.lock();
    }
}

}  // namespace vantorel
