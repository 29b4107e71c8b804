#include "session/session_store.hpp"

#include <array>

#include <sodium.h>

#include "core/json_text.hpp"
#include "platform/app_data.hpp"

namespace vantorel::session {
namespace {

constexpr std::array<json::TextMember, 3> kCurrentRecord{{
    {"user_id", true},
    {"access_token", true},
    {"refresh_token", true},
}};

// The plaintext holds the tokens; it is wiped before its memory is released.
void wipe(std::string& text) { sodium_memzero(text.data(), text.size()); }
void wipe(platform::Bytes& bytes) { sodium_memzero(bytes.data(), bytes.size()); }

}  // namespace

SessionStore::SessionStore(const platform::KnownFolders& folders, const platform::FileSystem& files,
                           const platform::DataProtection& protection, std::string app_id)
    : folders_(folders), files_(files), protection_(protection), app_id_(std::move(app_id)) {}

Result<std::optional<AuthState>> SessionStore::load() const {
    auto path = platform::app_data_file(folders_, files_, app_id_, kStoreFileName);
    if (!path) return path.failure();
    if (!files_.exists(*path)) return std::optional<AuthState>{};
    auto blob = files_.read_file(*path);
    if (!blob) return blob.failure();
    auto plaintext = protection_.unprotect(*blob);
    if (!plaintext) return plaintext.failure();
    std::string text(plaintext->begin(), plaintext->end());
    wipe(*plaintext);
    auto state = decode_session(text);
    wipe(text);
    if (!state) {
        // Nothing usable can ever come out of this file; a failed delete
        // changes nothing for the caller, who gets no session either way.
        (void)files_.remove_file(*path);
    }
    return state;
}

Result<void> SessionStore::save(const AuthState& state) const {
    std::string text = encode_session(state);
    platform::Bytes plaintext(text.begin(), text.end());
    wipe(text);
    auto blob = protection_.protect(plaintext);
    wipe(plaintext);
    if (!blob) return blob.failure();
    auto path = platform::app_data_file(folders_, files_, app_id_, kStoreFileName);
    if (!path) return path.failure();
    return files_.write_file_atomically(*path, *blob, platform::WriteMode::private_file);
}

Result<void> SessionStore::clear() const {
    auto path = platform::app_data_file(folders_, files_, app_id_, kStoreFileName);
    if (!path) return path.failure();
    if (!files_.exists(*path)) return {};
    return files_.remove_file(*path);
}

void SessionStore::user_acted() const { protection_.user_acted(); }

std::string encode_session(const AuthState& state) {
    return "{\"user_id\":" + json::quote(state.user_id) + ",\"access_token\":" + json::quote(state.access_token) +
           ",\"refresh_token\":" + json::quote(state.refresh_token) + "}";
}

std::optional<AuthState> decode_session(std::string_view plaintext) {
    // Earlier versions stored {access_token, refresh_token, user_id?,
    // device_id?}. When their user_id is a string such a record already is a
    // current one (device_id is an unknown member and skipped) and loads as
    // stored, blanks included. Without a user (absent or null) it can never
    // become a session, so it goes the way of every other unusable record.
    auto current = json::decode_record(plaintext, "AuthState", kCurrentRecord);
    if (!current) return std::nullopt;
    return AuthState{std::move(*(*current)[0]), std::move(*(*current)[1]), std::move(*(*current)[2])};
}

}  // namespace vantorel::session
