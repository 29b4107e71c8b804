/*
 * Keeps clipboard images as PNG files in one folder that only its owner can enter. Opening makes
 * the folder and its parent private, resolves the folder to its canonical path and clears old
 * files, so every object starts from a checked folder. Writing and discarding then rely on that
 * stored path: a write builds its name under it, and a discard compares against it.
 */
#include "platform/clipboard_images.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

namespace vantorel::platform {
namespace {

namespace fs = std::filesystem;

constexpr char kUnknownPath[] = "unknown path";

// Creating a folder that already exists is no error, so this serves first and later runs alike.
Result<void> make_private_folder(const fs::path& folder) {
    std::error_code error;
    fs::create_directory(folder, error);
    if (error) return Failure{"the clipboard folder could not be created: " + error.message()};
    // create_directory also accepts a link that leads to a folder, so the entry itself is examined
    // without following it.
    const auto status = fs::symlink_status(folder, error);
    if (error || status.type() != fs::file_type::directory) {
        return Failure{"the clipboard folder could not be created: " + folder.string() + " is not a folder"};
    }
    // Replaces the whole mode with 0700, so a folder left with wider permissions is narrowed too.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    if (error) return Failure{"the clipboard folder could not be made private: " + error.message()};
    return {};
}

std::string random_name() {
    std::random_device device;
    std::uniform_int_distribution<unsigned> digit(0, 15);
    std::string name = "clipboard-";
    // Both bounds are inclusive, so the index stays within the 16 digits; 16 of them give 64
    // random bits.
    for (int i = 0; i < 16; ++i) name.push_back("0123456789abcdef"[digit(device)]);
    return name + ".png";
}

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

}  // namespace

Result<ClipboardImages> ClipboardImages::open(const fs::path& folder) {
    if (folder.empty() || !folder.is_absolute()) return Failure{"the clipboard folder is unknown"};
    // The parent comes first because create_directory makes a single level; whatever lies above
    // the parent must already exist.
    if (auto made = make_private_folder(folder.parent_path()); !made) return made.failure();
    if (auto made = make_private_folder(folder); !made) return made.failure();
    std::error_code error;
    auto canonical = fs::canonical(folder, error);
    if (error) return Failure{"the clipboard folder could not be resolved: " + error.message()};
    for (const auto& entry : fs::directory_iterator(canonical, error)) {
        std::error_code ignored;
        // is_directory follows links, so a link to a folder needs the second test to be removed;
        // remove deletes the link, not its target. Real subfolders stay, and a file that cannot be
        // removed does not stop the opening.
        if (!entry.is_directory(ignored) || entry.is_symlink(ignored)) fs::remove(entry.path(), ignored);
    }
    return ClipboardImages(std::move(canonical));
}

Result<fs::path> ClipboardImages::write_png(std::span<const std::uint8_t> bytes) const {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const fs::path path = folder_ / random_name();
        // "x": created here, never an existing file or a link someone planted.
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wbx"));
        if (!file) {
            // Only a name already taken is worth another draw; any other error would come back
            // with the next name.
            if (errno == EEXIST) continue;
            return Failure{"the clipboard image could not be written: " + std::generic_category().message(errno)};
        }
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
        // Closing flushes the buffered bytes, so a full disk may show only here. release() gives
        // up the pointer first, or the deleter would close the file a second time.
        const bool closed = std::fclose(file.release()) == 0;
        if (!written || !closed) {
            std::error_code ignored;
            fs::remove(path, ignored);
            return Failure{"the clipboard image could not be written"};
        }
        return path;
    }
    return Failure{"the clipboard image could not be written: no free name"};
}

Result<void> ClipboardImages::discard(const fs::path& path) const {
    std::error_code error;
    if (!path.is_absolute()) return Failure{kUnknownPath};
    // Fails for a path that does not exist. A link inside the folder resolves to its target, so
    // one leading elsewhere is refused by the parent comparison.
    const auto resolved = fs::canonical(path, error);
    if (error || resolved.parent_path() != folder_) return Failure{kUnknownPath};
    if (!fs::is_regular_file(fs::symlink_status(resolved, error))) return Failure{kUnknownPath};
    // remove returns false without an error when the file has vanished since the check; that
    // counts as unknown as well.
    if (!fs::remove(resolved, error) || error) return Failure{kUnknownPath};
    return {};
}

}  // namespace vantorel::platform
