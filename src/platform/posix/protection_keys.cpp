#include "platform/posix/protection_keys.hpp"

namespace vantorel::platform::posix {
namespace {

class StoredKeys final : public ProtectionKeys {
public:
    StoredKeys(std::unique_ptr<KeyStore> preferred, std::unique_ptr<KeyStore> key_file)
        : preferred_(std::move(preferred)), key_file_(std::move(key_file)) {}

    Result<SecretKey> current() const override {
        SecretKey key;
        const auto in_preferred = load_preferred(key);
        if (!in_preferred) return in_preferred.failure();
        if (*in_preferred == Kept::key) {
            forget_file_if_it_holds(key);
            return key;
        }

        SecretKey file_key;
        const auto in_file = key_file_->load(file_key);
        if (!in_file) return in_file.failure();
        if (*in_file == Kept::key) {
            if (*in_preferred == Kept::unreachable) return file_key;
            auto keys = move_into_preferred(std::move(file_key));
            return std::move(keys.front());
        }

        SecretKey fresh = SecretKey::random();
        if (*in_preferred != Kept::unreachable) {
            SecretKey kept = fresh.copy();
            if (preferred_->keep(kept)) {
                // What the file held was damaged and opens nothing.
                if (*in_file == Kept::damaged) (void)key_file_->remove();
                return kept;
            }
        }
        if (auto kept = key_file_->keep(fresh); !kept) return kept.failure();
        return fresh;
    }

    Result<std::vector<SecretKey>> known() const override {
        std::vector<SecretKey> keys;
        SecretKey key;
        const auto in_preferred = load_preferred(key);
        if (!in_preferred) return in_preferred.failure();
        if (*in_preferred == Kept::key) {
            // The file matters only when it holds another key; a fault of the
            // file does not stand in the way of the preferred store's key.
            SecretKey file_key;
            const auto in_file = key_file_->load(file_key);
            const bool in_both = in_file && *in_file == Kept::key;
            if (in_both && file_key == key) (void)key_file_->remove();
            keys.push_back(std::move(key));
            if (in_both && !(keys.front() == file_key)) keys.push_back(std::move(file_key));
            return keys;
        }

        SecretKey file_key;
        const auto in_file = key_file_->load(file_key);
        if (!in_file) return in_file.failure();
        if (*in_file != Kept::key) return keys;
        if (*in_preferred == Kept::unreachable) {
            keys.push_back(std::move(file_key));
            return keys;
        }
        return move_into_preferred(std::move(file_key));
    }

    void user_acted() const override {
        if (preferred_) preferred_->user_acted();
    }

private:
    Result<Kept> load_preferred(SecretKey& key) const {
        if (!preferred_) return Kept::unreachable;
        auto kept = preferred_->load(key);
        // Something damaged in the preferred store opens nothing; keeping a
        // new key there replaces it.
        if (kept && *kept == Kept::damaged) return Kept::nothing;
        return kept;
    }

    // The file's key goes into the preferred store, and the file once the
    // store holds that very key. Where the store refuses, the file stays and
    // serves as before; where another instance stored a different key first,
    // the file stays for the blobs made with its key.
    std::vector<SecretKey> move_into_preferred(SecretKey file_key) const {
        std::vector<SecretKey> keys;
        SecretKey kept = file_key.copy();
        if (!preferred_->keep(kept)) {
            keys.push_back(std::move(file_key));
            return keys;
        }
        if (kept == file_key) {
            (void)key_file_->remove();
            keys.push_back(std::move(kept));
            return keys;
        }
        keys.push_back(std::move(kept));
        keys.push_back(std::move(file_key));
        return keys;
    }

    // Finishes a move that was cut short after the store took the key.
    void forget_file_if_it_holds(const SecretKey& key) const {
        SecretKey file_key;
        const auto in_file = key_file_->load(file_key);
        if (in_file && *in_file == Kept::key && file_key == key) (void)key_file_->remove();
    }

    std::unique_ptr<KeyStore> preferred_;
    std::unique_ptr<KeyStore> key_file_;
};

}  // namespace

std::unique_ptr<ProtectionKeys> make_protection_keys(std::unique_ptr<KeyStore> preferred,
                                                     std::unique_ptr<KeyStore> key_file) {
    return std::make_unique<StoredKeys>(std::move(preferred), std::move(key_file));
}

}  // namespace vantorel::platform::posix
