#pragma once
// What the caller of a relayed request may see and do while it runs: watch
// the request body go out, and stop the request at once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace vantorel::relay {

// Set from any thread; the request it was given to stops at once, also while
// it waits on the network.
class CancelSignal {
public:
    void cancel();
    bool cancelled() const { return cancelled_.load(); }

    // The running request says how to wake it; cleared before it goes.
    void set_wake(std::function<void()> wake);

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::function<void()> wake_;
};

struct TransferControl {
    // Bytes of the body sent so far and the body's length, from the thread
    // the request runs on.
    std::function<void(std::uint64_t sent, std::uint64_t total)> progress;
    CancelSignal* cancel = nullptr;
};

// At most one report per interval while bytes move, and the last one always.
class ProgressThrottle {
public:
    using Clock = std::chrono::steady_clock;
    explicit ProgressThrottle(Clock::duration interval = std::chrono::milliseconds(100)) : interval_(interval) {}

    bool should_report(std::uint64_t sent, std::uint64_t total, Clock::time_point now);

private:
    Clock::duration interval_;
    bool reported_ = false;
    bool finished_ = false;
    std::uint64_t last_sent_ = 0;
    Clock::time_point last_time_{};
};

}  // namespace vantorel::relay
