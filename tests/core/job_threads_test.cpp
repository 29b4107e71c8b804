#include "core/job_threads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <set>
#include <vector>

namespace vantorel {
namespace {

// Every job must be running before any of them may finish: with a fixed
// pool smaller than the number of jobs this never happens.
TEST(JobThreads, NoJobWaitsForAnother) {
    constexpr int kJobs = 12;
    std::mutex mutex;
    std::condition_variable all_started;
    int started = 0;
    int finished = 0;
    int timed_out = 0;
    std::set<std::thread::id> threads;
    {
        JobThreads jobs;
        for (int i = 0; i < kJobs; ++i) {
            jobs.start([&] {
                std::unique_lock lock(mutex);
                threads.insert(std::this_thread::get_id());
                ++started;
                all_started.notify_all();
                if (!all_started.wait_for(lock, std::chrono::seconds(10), [&] { return started == kJobs; })) ++timed_out;
                ++finished;
            });
        }
    }
    EXPECT_EQ(timed_out, 0);
    EXPECT_EQ(finished, kJobs) << "the destructor waits for running jobs";
    EXPECT_EQ(threads.size(), static_cast<std::size_t>(kJobs));
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

TEST(JobThreads, FinishedThreadsAreJoinedAsNewJobsStart) {
    JobThreads jobs;
    for (int i = 0; i < 200; ++i) jobs.start([] {});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (jobs.running() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(jobs.running(), 0u);
}

// A slow job holds the ones queued behind it, never the caller, and they
// run in the order they were queued, on one thread that is not the caller's.
TEST(SerialQueue, RunsJobsOneAtATimeInQueuedOrderWithoutBlockingTheCaller) {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    {
        SerialQueue queue;
        queue.push([&] {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return released; });
            order.push_back(1);
            threads.insert(std::this_thread::get_id());
        });
        for (int i = 2; i <= 5; ++i) {
            queue.push([&, i] {
                std::lock_guard lock(mutex);
                order.push_back(i);
                threads.insert(std::this_thread::get_id());
            });
        }
        {
            std::lock_guard lock(mutex);
            EXPECT_TRUE(order.empty()) << "nothing may pass the slow job";
            released = true;
        }
        changed.notify_all();
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5})) << "the destructor runs what is queued";
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

}  // namespace
}  // namespace vantorel
