#pragma once
// A fixed number of simulated render workers that move queued tasks through
// provisioning and running to a final status.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "context.hpp"

namespace devgw {

class Scheduler {
public:
    explicit Scheduler(Context& ctx);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    void start();
    void stop();
    void wake();

    // Simulated phase lengths before time scaling.
    static constexpr double kProvisionSeconds = 2.0;

private:
    void work();
    // Sleeps for the scaled time; false when the scheduler is stopping.
    bool pause(double seconds);

    Context& ctx_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::uint64_t wakeups_ = 0;
};

}  // namespace devgw
