/*
 * Encrypts and opens blobs with a working key derived from a stored key and this machine's
 * identifier. A blob is a version byte, a random nonce, then the ciphertext with its tag.
 * Protecting uses the one current key from the ProtectionKeys object, while opening tries its
 * known keys in turn until a tag matches. Both directions go through machine_id and derive, so a
 * change in either leaves existing blobs unopenable.
 */
#include "platform/posix/key_protection.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/os_error.hpp"
#include "platform/posix/file_descriptor.hpp"
#include "platform/posix/key_file.hpp"

namespace vantorel::platform::posix {
namespace {

constexpr std::uint8_t kBlobVersion = 1;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// Part of the hash input that makes the working key; another text would give other keys, and
// existing blobs would no longer open.
constexpr std::string_view kKeyContext = "vantorel data protection v1";

// These two hold derive together: its output is used directly as the cipher key, and the stored
// key must fit as the key of the hash.
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == kKeySize);
static_assert(crypto_generichash_KEYBYTES_MAX >= kKeySize);

Failure bad_message() { return os_failure(EBADMSG); }

class KeyProtection final : public DataProtection {
public:
    KeyProtection(std::unique_ptr<ProtectionKeys> keys, std::vector<std::filesystem::path> machine_id_files)
        : keys_(std::move(keys)), machine_id_files_(std::move(machine_id_files)) {}

    Result<Bytes> protect(std::span<const std::uint8_t> plaintext) const override {
        // sodium_init returns 1 when it has already run, so only a negative result is a failure
        // and repeated calls are fine.
        if (sodium_init() < 0) return os_failure(EIO);
        // The machine is checked first, so no key is made that could not be
        // used anyway.
        const auto machine = machine_id();
        if (!machine) return machine.failure();
        const auto stored_key = keys_->current();
        if (!stored_key) return stored_key.failure();
        SecretKey key;
        derive(*stored_key, *machine, key);

        // With a 24-byte nonce and a 16-byte tag, 10 bytes of plaintext make a blob of 1 + 24 + 10
        // + 16 = 51 bytes.
        Bytes blob(1 + kNonceSize + plaintext.size() + kTagSize);
        blob[0] = kBlobVersion;
        std::uint8_t* nonce = blob.data() + 1;
        // A nonce must not repeat under one key. This cipher's nonce is long enough to be drawn at
        // random, so no counter has to be stored.
        randombytes_buf(nonce, kNonceSize);
        unsigned long long length = 0;
        // The version byte is passed as additional data: it stays readable but is covered by the
        // tag, so a changed version makes opening fail.
        crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + 1 + kNonceSize, &length, plaintext.data(),
                                                   plaintext.size(), blob.data(), 1, nullptr, nonce, key.data());
        blob.resize(1 + kNonceSize + length);
        return blob;
    }

    Result<Bytes> unprotect(std::span<const std::uint8_t> blob) const override {
        if (sodium_init() < 0) return os_failure(EIO);
        // The shortest valid blob, from empty plaintext, has 1 + 24 + 16 = 41 bytes. Checking the
        // size first keeps blob[0] in range and the subtraction of the tag size below from
        // wrapping around.
        if (blob.size() < 1 + kNonceSize + kTagSize || blob[0] != kBlobVersion) return bad_message();
        const auto machine = machine_id();
        // Here a missing identifier reads as a blob that does not open, whereas protect passes on
        // the underlying error.
        if (!machine) return bad_message();
        // Opening never makes a key: without the key nothing can open.
        const auto stored_keys = keys_->known();
        if (!stored_keys) return stored_keys.failure();

        const std::uint8_t* nonce = blob.data() + 1;
        const auto ciphertext = blob.subspan(1 + kNonceSize);
        Bytes plaintext(ciphertext.size() - kTagSize);
        // A blob does not record which key made it. A wrong key fails at the tag, so the loop
        // moves on to the next one, and the same plaintext buffer serves again.
        for (const auto& stored_key : *stored_keys) {
            SecretKey key;
            derive(stored_key, *machine, key);
            unsigned long long length = 0;
            if (crypto_aead_xchacha20poly1305_ietf_decrypt(plaintext.data(), &length, nullptr, ciphertext.data(),
                                                           ciphertext.size(), blob.data(), 1, nonce, key.data()) == 0) {
                plaintext.resize(length);
                return plaintext;
            }
        }
        // Reached when no known key fits, and also when the list is empty.
        return bad_message();
    }

    void user_acted() const override { keys_->user_acted(); }

private:
    // The first readable, non-empty identifier file; the failure of the
    // first candidate that exists tells why none could be read.
    Result<std::string> machine_id() const {
        // Stays ENOENT until an open fails for another reason, and that first reason is kept: a
        // missing file followed by one without read permission reports EACCES.
        int first_error = ENOENT;
        // The order of the list matters: if an earlier file becomes readable with different
        // content, the derived key changes and older blobs stop opening.
        for (const auto& file : machine_id_files_) {
            FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
            if (fd.get() < 0) {
                if (first_error == ENOENT) first_error = errno;
                continue;
            }
            char buffer[128];
            // At most the first 128 bytes count as the identifier.
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n <= 0) continue;
            std::string text(buffer, static_cast<std::size_t>(n));
            while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
            // A file holding only spaces and newlines is empty by now, and the next candidate is
            // tried.
            if (!text.empty()) return text;
        }
        return os_failure(first_error);
    }

    // The working key mixes the stored key with this machine's identifier, so
    // a key and a blob copied together to another machine do not open.
    static void derive(const SecretKey& stored_key, const std::string& machine_id, SecretKey& key) {
        crypto_generichash_state state;
        // The stored key is the key of the hash, not part of its message, and the output length is
        // fixed here to match the final call.
        crypto_generichash_init(&state, stored_key.data(), kKeySize, kKeySize);
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(kKeyContext.data()),
                                  kKeyContext.size());
        // The zero byte marks where the context ends and the identifier begins, so the two cannot
        // run into each other.
        const std::uint8_t separator = 0;
        crypto_generichash_update(&state, &separator, 1);
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(machine_id.data()),
                                  machine_id.size());
        crypto_generichash_final(&state, key.data(), kKeySize);
        // The state was computed from the stored key, so it is wiped before the stack memory is
        // reused.
        sodium_memzero(&state, sizeof state);
    }

    std::unique_ptr<ProtectionKeys> keys_;
    std::vector<std::filesystem::path> machine_id_files_;
};

}  // namespace

std::unique_ptr<DataProtection> make_key_protection(std::unique_ptr<ProtectionKeys> keys,
                                                    std::vector<std::filesystem::path> machine_id_files) {
    return std::make_unique<KeyProtection>(std::move(keys), std::move(machine_id_files));
}

// The same protection with its keys drawn from a key file in `key_folder`; without a folder the
// key file's operations fail with "unknown path".
std::unique_ptr<DataProtection> make_key_file_protection(std::optional<std::filesystem::path> key_folder,
                                                         std::vector<std::filesystem::path> machine_id_files) {
    return make_key_protection(make_protection_keys(nullptr, make_key_file(std::move(key_folder))),
                               std::move(machine_id_files));
}

}  // namespace vantorel::platform::posix
