/*
 * Hashes and checks passwords with libsodium while a counter under a mutex limits how many run
 * together. Both operations reserve a slot first and return a 503 error if none frees up in time;
 * the slot's destructor gives it back when they leave, also by exception.
 */
#include "passwords.hpp"

#include <sodium.h>

#include <stdexcept>

namespace devgw {

namespace {

// Argon2id at t=2, m=19 MiB: a memory-hard cost that still lets a two-core
// test machine register a handful of users per second.
constexpr unsigned long long kOpsLimit = 2;
constexpr std::size_t kMemLimit = 19u << 20;

ApiError busy() { return ApiError{503, "服务繁忙，请稍后重试。"}; }

}  // namespace

PasswordHasher::PasswordHasher(int slots, std::chrono::milliseconds wait) : slots_(slots), wait_(wait) {}

std::optional<PasswordHasher::Slot> PasswordHasher::reserve() {
    std::unique_lock lock(mutex_);
    // The condition is tested before waiting, so a free slot is taken at once, and again after
    // each wake-up, which covers spurious ones.
    if (!freed_.wait_for(lock, wait_, [this] { return busy_ < slots_; })) return std::nullopt;
    ++busy_;
    return Slot(this);
}

void PasswordHasher::release() {
    {
        std::lock_guard lock(mutex_);
        --busy_;
    }
    freed_.notify_one();
}

Outcome<std::string> PasswordHasher::hash(const std::string& password) {
    const auto slot = reserve();
    if (!slot) return busy();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), kOpsLimit, kMemLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return std::string(out);
}

Outcome<bool> PasswordHasher::verify(const std::string& stored_hash, const std::string& password) {
    const auto slot = reserve();
    if (!slot) return busy();
    return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace devgw
