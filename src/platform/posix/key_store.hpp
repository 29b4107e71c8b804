#pragma once
// Places that keep the one random key behind data protection: a key file, or
// a store the desktop offers for the user's secrets.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/result.hpp"

namespace vantorel::platform::posix {

inline constexpr std::size_t kKeySize = 32;

// Key material, wiped whenever it leaves scope on every path. Moving copies
// the bytes and wipes the source.
class SecretKey {
public:
    SecretKey() = default;
    SecretKey(SecretKey&& other) noexcept;
    SecretKey& operator=(SecretKey&& other) noexcept;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    ~SecretKey();

    static SecretKey random();
    SecretKey copy() const;

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    // In constant time.
    bool operator==(const SecretKey& other) const;

private:
    std::array<std::uint8_t, kKeySize> bytes_{};
};

enum class Kept {
    key,          // the key was loaded
    nothing,      // no key is kept
    damaged,      // something is kept that is no key; replacing it loses nothing
    unreachable,  // the store does not answer at all, so it can hold nothing for us
};

class KeyStore {
public:
    virtual ~KeyStore() = default;

    // What the store keeps, the key itself into `key`. A store that keeps
    // something it will not give (locked, refused, not trusted) fails with a
    // text that says why.
    virtual Result<Kept> load(SecretKey& key) const = 0;

    // Makes the store keep a key without ever replacing a usable one: `key`
    // is stored when nothing (or something damaged) is kept, and `key` then
    // holds whatever the store keeps, which is another instance's key if that
    // one came first.
    virtual Result<void> keep(SecretKey& key) const = 0;

    // Forgets the key. Keeping none is no failure.
    virtual Result<void> remove() const = 0;

    // A store that asks the user to unlock it asks at most once until the
    // user acts again: after a refusal, load and keep fail as the refused
    // call did, without asking. This lets it ask again.
    virtual void user_acted() const = 0;
};

}  // namespace vantorel::platform::posix
