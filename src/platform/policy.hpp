#pragma once
// What each frame, window and path may do: the one place to read it.
//
//   Main window, main frame, a document of our own origin
//     Loads our own documents only (`decide_navigation`, navigation.hpp);
//     runs only scripts of its own origin (`content_security_policy`);
//     calls the bridge: a call counts only when it carries this launch's key,
//     which lives in the injected script's closure and nowhere the page can
//     read it, and only while the main view shows our own origin
//     (`bridge_accepts`). Anything else gets no answer and runs nothing.
//   Frames inside the main window (about:blank, about:srcdoc, data:, blob:,
//     other origins)
//     No injected script and no key, so no bridge. Frames of other origins
//     are not loaded at all (`decide_navigation`, and "frame-src 'self'").
//   Secondary windows (the payment window, windows the page or a driver opens)
//     Open and navigate to https pages, and to http pages on this machine
//     only (`secondary_window_may_load`); no file:, app: or other schemes;
//     no bridge; no downloads; the page cannot move, resize or retitle them.
//   Downloads
//     None from any web view (`kWebViewDownloads`): saving goes through
//     save_download_file and its dialog.
//   Paths
//     read_local_file and the relay's upload reach only files the user handed
//     over in this run: chosen in an open or save dialog, dropped on the
//     window, or pasted from the clipboard in a paste the host saw
//     (`GrantedPaths`, `SeenPastes` in clipboard.hpp); only regular files,
//     never a pipe or device, opened as the very file that was checked.
//   Relay
//     Reaches only the configured gateway's origin, and a plain-http gateway
//     only on this machine (`RelayHosts`); redirects from there follow the
//     HTTP layer's own rules.

#include <filesystem>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/file_system.hpp"

namespace vantorel::platform {

// ---- The bridge

struct BridgeSender {
    bool main_window = false;       // the message came through the main window's channel
    std::string_view document_uri;  // what the main window's main frame shows
    std::string_view key;           // the key the message carries
};

// `launch_key` must not be empty.
bool bridge_accepts(const BridgeSender& sender, std::string_view own_origin, std::string_view launch_key);

// ---- Documents of our own origin

// The Content-Security-Policy our documents are served with: scripts only
// from our own origin (the hashes name the scripts the build embedded), no
// plug-ins, no <base>, and frames of our own origin only.
std::string content_security_policy(std::span<const std::string_view> script_hashes);

// ---- Secondary windows

// 127.0.0.0/8, [::1] and "localhost".
bool is_loopback_host(std::string_view host);

// https, or http to a loopback host.
bool secondary_window_may_load(std::string_view uri);

// A secondary window's own frames and navigations: what it may load, plus
// blank frames; new windows from it are refused.
bool secondary_navigation_allowed(std::string_view uri, bool new_window);

// Web views never download: a page offering a file saves nothing.
inline constexpr bool kWebViewDownloads = false;

// ---- The relay

inline constexpr char kBuilderError[] = "builder error";

class RelayHosts {
public:
    // The configured gateway's base URL; a plain-http one off this machine
    // (or anything that is not http or https) lets nothing through.
    explicit RelayHosts(std::string_view gateway_url);

    // The whole URL a relay call is about to send to; fails with "builder
    // error" for any other origin, user information, or blanks and controls.
    Result<void> check(std::string_view url) const;

private:
    std::string origin_;
};

// ---- Files the user handed over

// The failure for a path that was never handed over, as for a missing file.
Failure not_granted();
// The failure for a handed-over path that is not a regular file.
Failure not_a_regular_file(std::string_view path_text);

// Safe to use from any thread.
class GrantedPaths {
public:
    // The file the path names now (links resolved); a path that names
    // nothing is not kept.
    void grant(const std::filesystem::path& path);

    // Succeeds when the path names, after resolving links, a file that was
    // granted, and that file is a regular file (a folder fails as the system
    // says "Is a directory"). The check never opens it.
    Result<void> check(std::string_view path_text) const;

    // Opens a file that passes `check`. The open is of the resolved path,
    // with no link followed at its end, and must reach the very file that
    // was checked (same device and inode): a link or file swapped in
    // between the check and the open is refused as a path never handed
    // over.
    Result<std::unique_ptr<ReadableFile>> open(std::string_view path_text, const FileSystem& files) const;

private:
    // The path with links resolved, when it names a granted file.
    Result<std::filesystem::path> resolve(std::string_view path_text) const;

    mutable std::mutex mutex_;
    std::set<std::filesystem::path> granted_;
};

}  // namespace vantorel::platform
