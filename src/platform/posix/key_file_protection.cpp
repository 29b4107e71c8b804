#include "platform/posix/key_file_protection.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "core/os_error.hpp"
#include "core/random_name.hpp"
#include "platform/posix/file_descriptor.hpp"
#include "platform/posix/file_system.hpp"

namespace vantorel::platform::posix {
namespace {

constexpr char kKeyFileName[] = "protection.key";
constexpr std::uint8_t kBlobVersion = 1;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::string_view kKeyContext = "vantorel data protection v1";

static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == kKeySize);
static_assert(crypto_generichash_KEYBYTES_MAX >= kKeySize);

Failure bad_message() { return os_failure(EBADMSG); }
Failure unknown_path() { return Failure{"unknown path"}; }

// Key material is wiped whenever it leaves scope, on every path.
class SecretKey {
public:
    SecretKey() = default;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    ~SecretKey() { sodium_memzero(bytes_.data(), bytes_.size()); }
    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }

private:
    std::array<std::uint8_t, kKeySize> bytes_{};
};


enum class KeyState { loaded, missing, damaged };

struct KeyRead {
    KeyState state;
    int error = 0;  // set when the file exists but cannot be read
};

// Reads exactly one key; anything else in the file makes it damaged.
KeyRead read_key(const std::filesystem::path& path, SecretKey& key) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return {KeyState::missing};
        return {KeyState::damaged, errno};
    }
    std::size_t got = 0;
    std::uint8_t extra = 0;
    while (got < kKeySize) {
        const ssize_t n = ::read(fd.get(), key.data() + got, kKeySize - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {KeyState::damaged, errno};
        if (n == 0) return {KeyState::damaged};
        got += static_cast<std::size_t>(n);
    }
    ssize_t n;
    do n = ::read(fd.get(), &extra, 1);
    while (n < 0 && errno == EINTR);
    if (n != 0) return {KeyState::damaged, n < 0 ? errno : 0};
    return {KeyState::loaded};
}

// Writes a fresh key under a temporary name and publishes it with link(2),
// which never replaces a key another instance published first; `replace`
// publishes with rename(2) instead, over a damaged key. Either way the key
// file appears complete or not at all.
Result<void> publish_new_key(const std::filesystem::path& folder, const std::filesystem::path& key_path,
                             bool replace) {
    SecretKey key;
    randombytes_buf(key.data(), kKeySize);
    const std::string temporary = (folder / (random_name(".protection-") + ".part")).native();
    {
        FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0) return os_failure(errno);
        std::size_t written = 0;
        while (written < kKeySize) {
            const ssize_t n = ::write(fd.get(), key.data() + written, kKeySize - written);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int error = errno;
                ::unlink(temporary.c_str());
                return os_failure(error);
            }
            written += static_cast<std::size_t>(n);
        }
        if (::fsync(fd.get()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            return os_failure(error);
        }
    }
    const int rc = replace ? ::rename(temporary.c_str(), key_path.c_str()) : ::link(temporary.c_str(), key_path.c_str());
    const int error = errno;
    ::unlink(temporary.c_str());
    if (rc != 0 && error != EEXIST) return os_failure(error);
    sync_folder(folder);
    return {};
}

class KeyFileProtection final : public DataProtection {
public:
    KeyFileProtection(std::optional<std::filesystem::path> key_folder,
                      std::vector<std::filesystem::path> machine_id_files)
        : key_folder_(std::move(key_folder)), machine_id_files_(std::move(machine_id_files)) {}

    Result<Bytes> protect(std::span<const std::uint8_t> plaintext) const override {
        if (sodium_init() < 0) return os_failure(EIO);
        if (!key_folder_) return unknown_path();
        // The machine is checked first, so no key is created that could not
        // be used anyway.
        const auto machine = machine_id();
        if (!machine) return machine.failure();
        SecretKey file_key;
        if (auto loaded = load_or_create_key(file_key); !loaded) return loaded.failure();
        SecretKey key;
        derive(file_key, *machine, key);

        Bytes blob(1 + kNonceSize + plaintext.size() + kTagSize);
        blob[0] = kBlobVersion;
        std::uint8_t* nonce = blob.data() + 1;
        randombytes_buf(nonce, kNonceSize);
        unsigned long long length = 0;
        crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + 1 + kNonceSize, &length, plaintext.data(),
                                                   plaintext.size(), blob.data(), 1, nullptr, nonce, key.data());
        blob.resize(1 + kNonceSize + length);
        return blob;
    }

    Result<Bytes> unprotect(std::span<const std::uint8_t> blob) const override {
        if (sodium_init() < 0) return os_failure(EIO);
        if (!key_folder_) return unknown_path();
        if (blob.size() < 1 + kNonceSize + kTagSize || blob[0] != kBlobVersion) return bad_message();
        // Opening never creates a key: without the key nothing can open.
        const auto machine = machine_id();
        if (!machine) return bad_message();
        SecretKey file_key;
        if (read_key(*key_folder_ / kKeyFileName, file_key).state != KeyState::loaded) return bad_message();
        SecretKey key;
        derive(file_key, *machine, key);

        const std::uint8_t* nonce = blob.data() + 1;
        const auto ciphertext = blob.subspan(1 + kNonceSize);
        Bytes plaintext(ciphertext.size() - kTagSize);
        unsigned long long length = 0;
        if (crypto_aead_xchacha20poly1305_ietf_decrypt(plaintext.data(), &length, nullptr, ciphertext.data(),
                                                       ciphertext.size(), blob.data(), 1, nonce, key.data()) != 0)
            return bad_message();
        plaintext.resize(length);
        return plaintext;
    }

private:
    Result<void> load_or_create_key(SecretKey& key) const {
        const auto path = *key_folder_ / kKeyFileName;
        const KeyRead first = read_key(path, key);
        if (first.state == KeyState::loaded) return {};
        if (first.error != 0) return os_failure(first.error);
        if (auto made = create_folders(*key_folder_, 0700); !made) return made;
        // A damaged key cannot open anything already protected, so replacing
        // it loses nothing; a missing one is created without clobbering a key
        // that another instance may have published meanwhile.
        if (auto published = publish_new_key(*key_folder_, path, first.state == KeyState::damaged); !published)
            return published;
        const KeyRead second = read_key(path, key);
        if (second.state == KeyState::loaded) return {};
        return os_failure(second.error != 0 ? second.error : EBADMSG);
    }

    // The first readable, non-empty identifier file; the failure of the
    // first candidate that exists tells why none could be read.
    Result<std::string> machine_id() const {
        int first_error = ENOENT;
        for (const auto& file : machine_id_files_) {
            FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
            if (fd.get() < 0) {
                if (first_error == ENOENT) first_error = errno;
                continue;
            }
            char buffer[128];
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n <= 0) continue;
            std::string text(buffer, static_cast<std::size_t>(n));
            while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
            if (!text.empty()) return text;
        }
        return os_failure(first_error);
    }

    // The working key mixes the file key with this machine's identifier, so
    // a key file and a blob copied together to another machine do not open.
    static void derive(const SecretKey& file_key, const std::string& machine_id, SecretKey& key) {
        crypto_generichash_state state;
        crypto_generichash_init(&state, file_key.data(), kKeySize, kKeySize);
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(kKeyContext.data()),
                                  kKeyContext.size());
        const std::uint8_t separator = 0;
        crypto_generichash_update(&state, &separator, 1);
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(machine_id.data()),
                                  machine_id.size());
        crypto_generichash_final(&state, key.data(), kKeySize);
        sodium_memzero(&state, sizeof state);
    }

    std::optional<std::filesystem::path> key_folder_;
    std::vector<std::filesystem::path> machine_id_files_;
};

}  // namespace

std::unique_ptr<DataProtection> make_key_file_protection(std::optional<std::filesystem::path> key_folder,
                                                         std::vector<std::filesystem::path> machine_id_files) {
    return std::make_unique<KeyFileProtection>(std::move(key_folder), std::move(machine_id_files));
}

}  // namespace vantorel::platform::posix
