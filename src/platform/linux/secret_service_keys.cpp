#include "platform/linux/secret_service_keys.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <cstring>
#include <mutex>
#include <string>

#include "platform/linux/gobject.hpp"

namespace vantorel::platform::linux_backend {
namespace {

using posix::Kept;
using posix::kKeySize;
using posix::SecretKey;

constexpr char kAttribute[] = "application";

struct ItemsFree {
    void operator()(GList* list) const noexcept { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemsFree>;

struct HashTableUnref {
    void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct SecretValueUnref {
    void operator()(SecretValue* value) const noexcept {
        if (value != nullptr) secret_value_unref(value);
    }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

struct VariantUnref {
    void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

constexpr char kServiceName[] = "org.freedesktop.secrets";

Failure refused(const char* what, const GErrorPtr& error) {
    return Failure{std::string("The keyring refused ") + what + ": " +
                   (error ? error->message : "it gave no reason")};
}

Failure locked() { return Failure{"The keyring that holds the protection key is locked"}; }

class SecretServiceKeys final : public posix::KeyStore {
public:
    explicit SecretServiceKeys(KeyringSettings settings)
        : settings_(std::move(settings)), schema_name_(settings_.app_id + ".ProtectionKey") {
        schema_.name = schema_name_.c_str();
        // A locked keyring lets items be found by their attributes, but not
        // by the schema name, which a keyring may keep apart from them.
        schema_.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        schema_.attributes[0] = {kAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    }
    SecretServiceKeys(const SecretServiceKeys&) = delete;
    SecretServiceKeys& operator=(const SecretServiceKeys&) = delete;

    Result<Kept> load(SecretKey& key) const override {
        const std::lock_guard lock(mutex_);
        auto* const service = connection();
        if (service == nullptr) return Kept::unreachable;
        const auto found = find(service);
        if (!found) return found.failure();
        if (!*found) return Kept::nothing;
        return read(service, found->get(), key);
    }

    Result<void> keep(SecretKey& key) const override {
        const std::lock_guard lock(mutex_);
        auto* const service = connection();
        if (service == nullptr) return Failure{"No keyring answers"};
        const auto found = find(service);
        if (!found) return found.failure();
        if (*found) {
            SecretKey kept;
            const auto read_back = read(service, found->get(), kept);
            if (!read_back) return read_back.failure();
            if (*read_back == Kept::key) {
                key = std::move(kept);
                return {};
            }
            GErrorPtr error;
            GError* raw = nullptr;
            const bool deleted = secret_item_delete_sync(found->get(), nullptr, &raw);
            error.reset(raw);
            if (!deleted) return refused("to replace a damaged protection key", error);
        }
        if (auto created = create(service, key); !created) return created;
        // Two instances may have created one each at the same moment; both
        // settle on the one find() prefers.
        const auto settled = find(service);
        if (!settled) return settled.failure();
        if (!*settled) return Failure{"The keyring lost the protection key it was given"};
        const auto read_back = read(service, settled->get(), key);
        if (!read_back) return read_back.failure();
        if (*read_back != Kept::key) return Failure{"The keyring holds a damaged protection key"};
        return {};
    }

    Result<void> remove() const override {
        const std::lock_guard lock(mutex_);
        auto* const service = connection();
        if (service == nullptr) return {};
        GError* raw = nullptr;
        secret_service_clear_sync(service, &schema_, attributes().get(), nullptr, &raw);
        GErrorPtr error(raw);
        if (error) return refused("to forget the protection key", error);
        return {};
    }

    void user_acted() const override {
        const std::lock_guard lock(mutex_);
        refused_ = false;
    }

private:
    // One connection (with its session for passing secrets) for as long as
    // the same keyring process serves the bus: opening one costs round trips
    // to the keyring, which may be slow to answer. A keyring that restarted
    // since has a new owner of its bus name and is connected to afresh. The
    // owner is asked of the bus itself, which answers even while the keyring
    // hangs.
    SecretService* connection() const {
        GError* raw = nullptr;
        const GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
        GErrorPtr error(raw);
        // Without a session bus there is no keyring; starting a bus of our
        // own (autolaunch) would only find an empty one.
        if (!address || g_str_has_prefix(address.get(), "autolaunch:")) {
            service_.reset();
            return nullptr;
        }
        if (service_ && name_owner() == owner_) return service_.get();
        raw = nullptr;
        service_.reset(
            secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
        error.reset(raw);
        owner_ = service_ ? name_owner() : std::string();
        return service_.get();
    }

    // The unique bus name of the process that serves the keyring; empty when none does.
    static std::string name_owner() {
        GError* raw = nullptr;
        const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
        GErrorPtr error(raw);
        if (!bus) return {};
        raw = nullptr;
        const VariantPtr reply(g_dbus_connection_call_sync(
            bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
            g_variant_new("(s)", kServiceName), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
        error.reset(raw);
        if (!reply) return {};
        const gchar* owner = nullptr;
        g_variant_get(reply.get(), "(&s)", &owner);
        return owner;
    }

    HashTablePtr attributes() const {
        HashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
        g_hash_table_insert(table.get(), const_cast<char*>(kAttribute), const_cast<char*>(settings_.app_id.c_str()));
        return table;
    }

    // The item that holds the key, locked or not; with more than one (made
    // at the same moment by two instances) the oldest, then the first by
    // object path, so that every instance settles on the same one.
    Result<GObjectPtr<SecretItem>> find(SecretService* service) const {
        GError* raw = nullptr;
        ItemList items(secret_service_search_sync(service, &schema_, attributes().get(), SECRET_SEARCH_ALL,
                                                  nullptr, &raw));
        GErrorPtr error(raw);
        if (error) return refused("to look for the protection key", error);
        SecretItem* best = nullptr;
        for (GList* at = items.get(); at != nullptr; at = at->next) {
            auto* item = static_cast<SecretItem*>(at->data);
            if (best == nullptr || earlier(item, best)) best = item;
        }
        return GObjectPtr<SecretItem>(best != nullptr ? static_cast<SecretItem*>(g_object_ref(best)) : nullptr);
    }

    static bool earlier(SecretItem* a, SecretItem* b) {
        const auto created_a = secret_item_get_created(a);
        const auto created_b = secret_item_get_created(b);
        if (created_a != created_b) return created_a < created_b;
        return std::strcmp(g_dbus_proxy_get_object_path(G_DBUS_PROXY(a)), g_dbus_proxy_get_object_path(G_DBUS_PROXY(b))) <
               0;
    }

    // A locked item is unlocked through the keyring's prompt, unless the
    // user refused that prompt and has not acted since.
    Result<Kept> read(SecretService* service, SecretItem* item, SecretKey& key) const {
        GError* raw = nullptr;
        if (secret_item_get_locked(item)) {
            if (refused_) return locked();
            GList only{item, nullptr, nullptr};
            GList* unlocked = nullptr;
            const gint count = secret_service_unlock_sync(service, &only, nullptr, &unlocked, &raw);
            g_list_free_full(unlocked, g_object_unref);
            GErrorPtr error(raw);
            if (error && !g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
                return refused("to unlock the protection key", error);
            if (count < 1) {
                refused_ = true;
                return locked();
            }
            raw = nullptr;
        }
        const bool loaded = secret_item_load_secret_sync(item, nullptr, &raw);
        GErrorPtr error(raw);
        if (!loaded) return refused("to give the protection key", error);
        const SecretValuePtr value(secret_item_get_secret(item));
        if (!value) return locked();
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        if (length != kKeySize) return Kept::damaged;
        std::memcpy(key.data(), bytes, kKeySize);
        return Kept::key;
    }

    // Only into a default collection that is open already: keeping a key is
    // never worth a prompt, since the key file can keep it instead.
    Result<void> create(SecretService* service, const SecretKey& key) const {
        GError* raw = nullptr;
        GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
            service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
        GErrorPtr error(raw);
        if (error) return refused("to open its default collection", error);
        if (!collection) return Failure{"The keyring has no default collection"};
        if (secret_collection_get_locked(collection.get())) return Failure{"The keyring's default collection is locked"};
        const SecretValuePtr value(
            secret_value_new(reinterpret_cast<const gchar*>(key.data()), kKeySize, "application/octet-stream"));
        raw = nullptr;
        GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), &schema_, attributes().get(),
                                                            settings_.label.c_str(), value.get(),
                                                            SECRET_ITEM_CREATE_NONE, nullptr, &raw));
        error.reset(raw);
        if (!item) return refused("to keep the protection key", error);
        return {};
    }

    KeyringSettings settings_;
    std::string schema_name_;
    SecretSchema schema_{};
    // The connection and the refusal outlive one operation; an operation
    // holds the lock from start to end.
    mutable std::mutex mutex_;
    mutable GObjectPtr<SecretService> service_;
    mutable std::string owner_;
    mutable bool refused_ = false;
};

}  // namespace

std::unique_ptr<posix::KeyStore> make_secret_service_keys(KeyringSettings settings) {
    return std::make_unique<SecretServiceKeys>(std::move(settings));
}

}  // namespace vantorel::platform::linux_backend
