#pragma once
// The protection key in the desktop's keyring, reached through the Secret
// Service D-Bus API (libsecret) on the session bus: one item labelled for the
// user to recognise, found by the application identifier. A keyring that does
// not answer at all (no session bus, nothing serving the API) is unreachable; a locked item
// is unlocked through the keyring's own prompt, and one that stays locked
// fails with a text saying so. A refused prompt is not shown again until the
// user acts (KeyStore::user_acted). One connection serves every operation
// while the same keyring runs; the operations block, so they belong off the
// main thread. A new key goes into the default collection
// only when that is unlocked already, so keeping one never prompts.

#include <memory>
#include <string>

#include "platform/posix/key_store.hpp"

namespace vantorel::platform::linux_backend {

struct KeyringSettings {
    std::string label;   // what the user sees in the keyring: the product name
    std::string app_id;  // tells this program's key from every other secret
};

std::unique_ptr<posix::KeyStore> make_secret_service_keys(KeyringSettings settings);

}  // namespace vantorel::platform::linux_backend
