/*
 * Decides which bridge messages, window URLs, relay requests and file paths are let through. The
 * URL rules build on origin_of and compare or inspect the origin it returns; RelayHosts fixes its
 * origin once, at construction, and holds later URLs against it. GrantedPaths keeps a set of
 * resolved paths behind a mutex: grant adds to it, and check and open both go through resolve
 * before they look at what kind of file it is. A path has to be granted before either can succeed.
 */
#include "platform/policy.hpp"

#include <system_error>

#include "core/os_error.hpp"
#include "core/path_text.hpp"
#include "platform/navigation.hpp"

namespace vantorel::platform {
namespace {

// Compares every byte whatever the first difference, so the time taken says
// nothing about how much of a guess was right.
bool same_key(std::string_view given, std::string_view expected) {
    // The loop indexes both texts with one counter, so it relies on equal sizes.
    if (given.size() != expected.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < given.size(); ++i) {
        // Or-ing keeps every differing bit: once one byte differs, the result cannot return to
        // zero.
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    }
    return difference == 0;
}

bool all_digits(std::string_view text) {
    // Three digits at most keep std::stoi in is_loopback_ipv4 from throwing, as it would on an
    // empty or oversized number.
    if (text.empty() || text.size() > 3) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// "127.a.b.c" with four decimal parts, each 0 to 255.
bool is_loopback_ipv4(std::string_view host) {
    int parts = 0;
    std::string_view rest = host;
    while (true) {
        const auto dot = rest.find('.');
        const std::string_view part = rest.substr(0, dot);
        if (!all_digits(part) || std::stoi(std::string(part)) > 255) return false;
        if (parts == 0 && part != "127") return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return parts == 4;
}

// The origin with the scheme's default port left out, so a URL that names it
// and one that does not are the same origin.
std::string web_origin(std::string_view uri) {
    std::string origin = origin_of(uri);
    for (const std::string_view suffix : {std::string_view("https://"), std::string_view("http://")}) {
        const std::string_view port = suffix == "https://" ? ":443" : ":80";
        if (origin.starts_with(suffix) && origin.ends_with(port)) origin.resize(origin.size() - port.size());
    }
    return origin;
}

// An empty origin gives an empty scheme, which matches neither http nor https in the checks below.
std::string_view scheme_of(std::string_view origin) { return origin.substr(0, origin.find("://")); }

// The host of an origin ("scheme://host[:port]"), brackets kept for IPv6.
std::string_view host_of(std::string_view origin) {
    const auto start = origin.find("://");
    if (start == std::string_view::npos) return {};
    std::string_view host = origin.substr(start + 3);
    if (host.starts_with('[')) return host.substr(0, host.find(']') + 1);
    return host.substr(0, host.find(':'));
}

bool has_user_information(std::string_view uri) {
    const auto start = uri.find("://");
    if (start == std::string_view::npos) return false;
    const std::string_view rest = uri.substr(start + 3);
    return rest.substr(0, rest.find_first_of("/?#")).find('@') != std::string_view::npos;
}

bool has_blanks_or_controls(std::string_view text) {
    for (const char c : text) {
        // Without the cast, bytes of UTF-8 text could be negative where char is signed and would
        // count as blanks.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte == 0x7F || c == '\\') return true;
    }
    return false;
}

}  // namespace

bool bridge_accepts(const BridgeSender& sender, std::string_view own_origin, std::string_view launch_key) {
    // Ruled out first, because an empty launch key would equal the empty key of a message that
    // carries none.
    if (launch_key.empty() || !sender.main_window) return false;
    if (origin_of(sender.document_uri) != own_origin) return false;
    return same_key(sender.key, launch_key);
}

std::string content_security_policy(std::span<const std::string_view> script_hashes) {
    std::string policy = "script-src 'self'";
    for (const auto hash : script_hashes) {
        policy += ' ';
        // Added as given, so a hash must arrive as a complete source expression with its single
        // quotes.
        policy += hash;
    }
    policy += "; object-src 'none'; base-uri 'none'; frame-src 'self'";
    return policy;
}

bool is_loopback_host(std::string_view host) {
    return host == "localhost" || host == "[::1]" || is_loopback_ipv4(host);
}

bool secondary_window_may_load(std::string_view uri) {
    if (!is_web_uri(uri) || has_blanks_or_controls(uri) || has_user_information(uri)) return false;
    const std::string origin = origin_of(uri);
    if (scheme_of(origin) == "https") return true;
    return scheme_of(origin) == "http" && is_loopback_host(host_of(origin));
}

bool secondary_navigation_allowed(std::string_view uri, bool new_window) {
    // Comes before the blank test, so a new window is refused even for about:blank.
    if (new_window) return false;
    if (uri == "about:blank" || uri == "about:srcdoc") return true;
    return secondary_window_may_load(uri);
}

RelayHosts::RelayHosts(std::string_view gateway_url) {
    std::string origin = web_origin(gateway_url);
    const std::string_view scheme = scheme_of(origin);
    if (has_user_information(gateway_url) || has_blanks_or_controls(gateway_url)) return;
    // Otherwise origin_ stays empty, which check takes as refusing every URL. `scheme` is a view
    // into `origin`, so the move has to come after its last use.
    if (scheme == "https" || (scheme == "http" && is_loopback_host(host_of(origin)))) origin_ = std::move(origin);
}

Result<void> RelayHosts::check(std::string_view url) const {
    if (origin_.empty() || has_blanks_or_controls(url) || has_user_information(url)) return Failure{kBuilderError};
    if (!is_web_uri(url) || web_origin(url) != origin_) return Failure{kBuilderError};
    return {};
}

Failure not_granted() { return os_failure(std::errc::no_such_file_or_directory); }

Failure not_a_regular_file(std::string_view path_text) {
    return Failure{"not a regular file (a pipe, socket or device cannot be read): " + std::string(path_text)};
}

void GrantedPaths::grant(const std::filesystem::path& path) {
    std::error_code error;
    // Resolved before the lock is taken, so slow disk access does not hold up other threads.
    // Granting the same file twice leaves one entry.
    auto resolved = std::filesystem::canonical(path, error);
    if (error) return;
    std::lock_guard lock(mutex_);
    granted_.insert(std::move(resolved));
}

Result<std::filesystem::path> GrantedPaths::resolve(std::string_view path_text) const {
    if (path_text.empty()) return not_granted();
    const auto path = paths::from_text(path_text);
    // Relative paths would depend on the host's working folder.
    if (!path.is_absolute()) return not_granted();
    std::error_code error;
    // Links are resolved anew at each call: one that was pointed elsewhere since the grant leads
    // to a path outside the set.
    auto resolved = std::filesystem::canonical(path, error);
    // The same failure as for a path not granted, so the caller cannot learn from it whether the
    // file exists.
    if (error) return not_granted();
    std::lock_guard lock(mutex_);
    if (!granted_.contains(resolved)) return not_granted();
    return resolved;
}

Result<void> GrantedPaths::check(std::string_view path_text) const {
    const auto resolved = resolve(path_text);
    if (!resolved) return resolved.failure();
    std::error_code error;
    const auto status = std::filesystem::status(resolved.value(), error);
    if (error) return not_granted();
    if (std::filesystem::is_directory(status)) return os_failure(std::errc::is_a_directory);
    if (!std::filesystem::is_regular_file(status)) return not_a_regular_file(path_text);
    return {};
}

Result<std::unique_ptr<ReadableFile>> GrantedPaths::open(std::string_view path_text, const FileSystem& files) const {
    const auto resolved = resolve(path_text);
    if (!resolved) return resolved.failure();
    // The kind and identity are read before opening, so a pipe or device is turned away without
    // being opened.
    const auto checked = files.entry_status(resolved.value());
    if (!checked) return not_granted();
    switch (checked->kind) {
        case EntryKind::regular: break;
        case EntryKind::folder: return os_failure(std::errc::is_a_directory);
        // resolve already followed the links, so a link at this place appeared afterwards.
        case EntryKind::link: return not_granted();
        case EntryKind::other: return not_a_regular_file(path_text);
    }
    auto opened = files.open_unfollowed(resolved.value());
    if (!opened) return opened.failure();
    // Ties the open file to the one whose kind was checked; a file put in its place between the
    // two steps has another identity.
    if (opened->identity != checked->identity) return not_granted();
    return std::move(opened.value().file);
}

}  // namespace vantorel::platform
