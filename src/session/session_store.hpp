#pragma once
// The signed-in session, kept protected in "auth-state.bin" beside the
// preferences. Nothing is cached: every call reads or writes the file. Calls
// must not overlap; the session commands run them on one queue.

#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/file_system.hpp"
#include "platform/folders.hpp"
#include "platform/protection.hpp"
#include "session/auth_state.hpp"

namespace vantorel::session {

inline constexpr char kStoreFileName[] = "auth-state.bin";

class SessionStore {
public:
    SessionStore(const platform::KnownFolders& folders, const platform::FileSystem& files,
                 const platform::DataProtection& protection, std::string app_id);

    // The stored session, or nullopt when there is none. A file that opens
    // but holds no usable record is deleted; a file that does not open is
    // kept.
    Result<std::optional<AuthState>> load() const;
    Result<void> save(const AuthState& state) const;
    Result<void> clear() const;
    // The user has just acted: the protection may ask again what the user
    // refused before (see DataProtection).
    void user_acted() const;

private:
    const platform::KnownFolders& folders_;
    const platform::FileSystem& files_;
    const platform::DataProtection& protection_;
    std::string app_id_;
};

// The plaintext that is protected: compact JSON with the members in the
// order user_id, access_token, refresh_token.
std::string encode_session(const AuthState& state);

// The stored plaintext read back; nullopt when it holds no usable record.
std::optional<AuthState> decode_session(std::string_view plaintext);

}  // namespace vantorel::session
