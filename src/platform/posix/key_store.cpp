/*
 * Keeps key bytes from lingering in memory: a move copies the array and then zeroes the source,
 * and the destructor zeroes what is left, so a second live key comes only from copy().
 */
#include "platform/posix/key_store.hpp"

#include <sodium.h>

namespace vantorel::platform::posix {

SecretKey::SecretKey(SecretKey&& other) noexcept : bytes_(other.bytes_) {
    sodium_memzero(other.bytes_.data(), other.bytes_.size());
}

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept {
    // Without this check a self-move would wipe the key it had just assigned.
    if (this != &other) {
        bytes_ = other.bytes_;
        sodium_memzero(other.bytes_.data(), other.bytes_.size());
    }
    return *this;
}

SecretKey::~SecretKey() { sodium_memzero(bytes_.data(), bytes_.size()); }

SecretKey SecretKey::random() {
    SecretKey key;
    randombytes_buf(key.bytes_.data(), key.bytes_.size());
    return key;
}

SecretKey SecretKey::copy() const {
    SecretKey key;
    key.bytes_ = bytes_;
    return key;
}

bool SecretKey::operator==(const SecretKey& other) const {
    return sodium_memcmp(bytes_.data(), other.bytes_.data(), bytes_.size()) == 0;
}

}  // namespace vantorel::platform::posix
