#pragma once
// Files on the clipboard, for pasting them where the page would otherwise ask
// for a file: the local files of a copied file list, or a copied image with no
// file behind it, written to a private temporary file first. The page may
// read the clipboard at any time, but its files are handed over (policy.hpp)
// only when the read answers a paste the host saw (`SeenPastes`).

#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace vantorel::platform {

struct ClipboardFile {
    std::filesystem::path path;
    bool temporary = false;  // written from a clipboard image; discard it when done
};

class Clipboard {
public:
    using Done = std::function<void(Result<std::vector<ClipboardFile>>)>;

    virtual ~Clipboard() = default;
    // On the main thread. The copied file list's local files in order; else,
    // when the clipboard holds an image, that image as one temporary PNG file;
    // else nothing. `done` is called exactly once, on the main thread, when the
    // clipboard has answered; the main loop keeps running meanwhile.
    virtual void read_files(Done done) = 0;
    // Removes a temporary file read_files wrote; any other path fails with
    // "unknown path".
    virtual Result<void> discard_temporary_file(const std::filesystem::path& path) = 0;
};

// Pastes the user made in the main window, as the host saw them: the paste
// shortcut pressed there. Each one lets one clipboard read hand its files
// over; a read the page makes on its own hands nothing over. Main thread only.
class SeenPastes {
public:
    void saw_paste() { pending_ = true; }
    // True once for each paste seen since the last read.
    bool take_paste() { return std::exchange(pending_, false); }

private:
    bool pending_ = false;
};

// The local paths of a list of URIs, one a line (CRLF or LF), in order: lines
// that are empty or comments ("#..."), the "copy" or "cut" line a copied file
// list may start with, URIs of other schemes or other hosts and URIs that do
// not decode to a path are left out.
std::vector<std::filesystem::path> local_paths_from_uri_list(std::string_view text);

}  // namespace vantorel::platform
