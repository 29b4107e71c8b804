#pragma once
// Which key protects new blobs and which keys may open existing ones.
//
// A preferred store (the desktop's store of the user's secrets, where the
// system has one) keeps the key; the key file is the fallback for when no
// such store answers. A key found in the file is moved into the preferred
// store once that store takes it, and the file is removed then. A preferred
// store that holds a key but will not give it (locked, refused) fails every
// operation with its text: no other key is made or used in its place, since
// that would leave the stored blobs without their key. Where a new key has
// to be made and the preferred store will not take it, the key file keeps it:
// with no key anywhere there is nothing such a key could orphan.
//
// A key file whose key differs from the preferred store's (kept while no
// store answered) stays, and blobs made with it still open.

#include <memory>
#include <vector>

#include "core/result.hpp"
#include "platform/posix/key_store.hpp"

namespace vantorel::platform::posix {

class ProtectionKeys {
public:
    virtual ~ProtectionKeys() = default;

    // The key for new blobs, made and kept when there is none.
    virtual Result<SecretKey> current() const = 0;

    // The keys an existing blob may have been made with, the current one
    // first; empty when none is kept. Never makes a key.
    virtual Result<std::vector<SecretKey>> known() const = 0;

    // Passed on to the stores (see KeyStore::user_acted).
    virtual void user_acted() const = 0;
};

// `preferred` may be null: then the key file alone.
std::unique_ptr<ProtectionKeys> make_protection_keys(std::unique_ptr<KeyStore> preferred,
                                                     std::unique_ptr<KeyStore> key_file);

}  // namespace vantorel::platform::posix
