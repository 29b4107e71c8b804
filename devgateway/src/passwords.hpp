#pragma once
// Password hashing with a bound on how many hashes run at once. Each Argon2id
// hash holds 19 MiB while it runs, so without the bound every handler thread
// hashing a wrong password at the same time would hold a gigabyte.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "outcome.hpp"

namespace devgw {

class PasswordHasher {
public:
    // At most `slots` hashes at a time; a request waits up to `wait` for a
    // slot and is then told the service is busy.
    PasswordHasher(int slots, std::chrono::milliseconds wait);

    Outcome<std::string> hash(const std::string& password);
    // True when the password matches the stored hash.
    Outcome<bool> verify(const std::string& stored_hash, const std::string& password);

    // One of the slots, held until destroyed.
    class Slot {
    public:
        Slot(Slot&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Slot& operator=(Slot&&) = delete;
        ~Slot() {
            if (owner_) owner_->release();
        }

    private:
        friend class PasswordHasher;
        explicit Slot(PasswordHasher* owner) : owner_(owner) {}
        PasswordHasher* owner_;
    };
    // A slot, when one frees up within the wait.
    std::optional<Slot> reserve();

private:
    void release();

    const int slots_;
    const std::chrono::milliseconds wait_;
    std::mutex mutex_;
    std::condition_variable freed_;
    int busy_ = 0;
};

}  // namespace devgw
