#include "platform/linux/data_protection.hpp"

#include "platform/linux/secret_service_keys.hpp"
#include "platform/posix/key_file.hpp"
#include "platform/posix/key_protection.hpp"

namespace vantorel::platform::linux_backend {

std::unique_ptr<DataProtection> make_data_protection(ProtectionSettings settings) {
    auto keyring = make_secret_service_keys({std::move(settings.label), std::move(settings.app_id)});
    auto keys = posix::make_protection_keys(std::move(keyring), posix::make_key_file(std::move(settings.key_folder)));
    // The identifier systemd writes, or the one D-Bus keeps where systemd does not run.
    return posix::make_key_protection(std::move(keys), {"/etc/machine-id", "/var/lib/dbus/machine-id"});
}

}  // namespace vantorel::platform::linux_backend
