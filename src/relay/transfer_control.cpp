/*
 * Wakes a cancelled request and thins out progress reports; a throttle serves one body, since
 * reaching the total silences it for good.
 */
#include "relay/transfer_control.hpp"

namespace vantorel::relay {

void CancelSignal::cancel() {
    cancelled_.store(true);
    std::lock_guard lock(mutex_);
    // Called under the lock, so set_wake(nullptr) returns only after a running wake is done with
    // what it captured.
    if (wake_) wake_();
}

void CancelSignal::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

bool ProgressThrottle::should_report(std::uint64_t sent, std::uint64_t total, Clock::time_point now) {
    if (finished_) return false;
    if (sent >= total) {
        finished_ = true;
    } else if (sent == 0 || (reported_ && (sent == last_sent_ || now - last_time_ < interval_))) {
        return false;
    }
    reported_ = true;
    last_sent_ = sent;
    last_time_ = now;
    return true;
}

}  // namespace vantorel::relay
