#pragma once
// Data protection bound to the current user on this machine: what protect()
// returns opens only through unprotect() for the same user on the same
// machine. Every blob that does not open fails with one fixed text, the
// system's wording of a bad message; no key or plaintext ever reaches an
// error text.

#include <cstdint>
#include <span>
#include <vector>

#include "core/result.hpp"

namespace vantorel::platform {

using Bytes = std::vector<std::uint8_t>;

class DataProtection {
public:
    virtual ~DataProtection() = default;

    virtual Result<Bytes> protect(std::span<const std::uint8_t> plaintext) const = 0;
    virtual Result<Bytes> unprotect(std::span<const std::uint8_t> blob) const = 0;

    // Where the key sits behind a prompt the user may refuse (a locked
    // keyring), a refusal stands for every later call, which fails as the
    // refused one did without asking, until the user acts again (signs in,
    // asks to reconnect) and this is called. Reads the program makes on its
    // own never bring the prompt back.
    virtual void user_acted() const = 0;
};

}  // namespace vantorel::platform
