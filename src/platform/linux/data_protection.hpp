#pragma once
// Data protection on this system: the key in the desktop's keyring where one
// answers, in a key file otherwise, bound to the machine identifier.

#include <memory>

#include "platform/backend.hpp"
#include "platform/protection.hpp"

namespace vantorel::platform::linux_backend {

std::unique_ptr<DataProtection> make_data_protection(ProtectionSettings settings);

}  // namespace vantorel::platform::linux_backend
