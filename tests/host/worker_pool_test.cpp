/*
 * Checks that a pool of three threads has finished all 200 jobs once its destructor returns, none
 * of them on the submitting thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "core/worker_pool.hpp"

namespace vantorel {
namespace {

TEST(WorkerPool, RunsEveryJobOffTheCallingThreadBeforeItIsDestroyed) {
    std::atomic<int> done{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    {
        WorkerPool pool(3);
        for (int i = 0; i < 200; ++i) {
            pool.submit([&] {
                {
                    std::lock_guard lock(mutex);
                    threads.insert(std::this_thread::get_id());
                }
                ++done;
            });
        }
    }
    EXPECT_EQ(done.load(), 200);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
    // One quick thread may take many jobs, so fewer than three ids is fine.
    EXPECT_LE(threads.size(), 3u);
}

}  // namespace
}  // namespace vantorel
