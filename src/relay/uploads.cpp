/*
 * Maps ids to shared cancel signals; an id stays taken until finish, even after a cancel.
 */
#include "relay/uploads.hpp"

namespace vantorel::relay {

std::shared_ptr<CancelSignal> Uploads::start(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto [entry, added] = running_.try_emplace(id, std::make_shared<CancelSignal>());
    return added ? entry->second : nullptr;
}

void Uploads::finish(const std::string& id) {
    std::lock_guard lock(mutex_);
    running_.erase(id);
}

void Uploads::cancel(const std::string& id) {
    std::shared_ptr<CancelSignal> signal;
    {
        std::lock_guard lock(mutex_);
        const auto found = running_.find(id);
        if (found == running_.end()) return;
        signal = found->second;
    }
    // Called outside the lock, so a wake does not hold up other ids; the shared pointer keeps the
    // signal alive if finish erases the entry meanwhile.
    signal->cancel();
}

}  // namespace vantorel::relay
