/*
 * Connects page requests to the dialogs, the file system and the file manager. Picking and saving
 * both end by adding the chosen path to the shared grant set, and reading opens its path through
 * that set, so a read depends on an earlier grant. The free functions prepare the dialog filter
 * and take a file name out of a path. Failures from the platform calls are returned unchanged,
 * while a cancelled dialog is an empty value for a pick and a failure for a save.
 */
#include "files/local_files.hpp"

#include <algorithm>
#include <array>

#include "core/media_types.hpp"
#include "core/os_error.hpp"
#include "core/path_text.hpp"
#include "core/utf8.hpp"

namespace vantorel::files {

nlohmann::ordered_json to_json(const LocalFilePayload& payload) {
    nlohmann::ordered_json out;
    out["file_name"] = payload.file_name;
    out["original_file_name"] = payload.original_file_name;
    out["mime_type"] = payload.mime_type;
    out["bytes"] = payload.bytes;
    return out;
}

std::vector<std::string> normalise_extensions(const std::vector<std::string>& accept) {
    std::vector<std::string> extensions;
    for (const auto& entry : accept) {
        // White space goes first so that dots behind leading spaces are still found: " .tar.gz "
        // becomes "tar.gz", and "..." becomes empty and is dropped.
        std::string_view text = utf8::trim_white_space(entry);
        while (!text.empty() && text.front() == '.') text.remove_prefix(1);
        if (!text.empty()) extensions.emplace_back(text);
    }
    return extensions;
}

platform::FileFilter open_filter(const std::vector<std::string>& extensions) {
    // "*" rather than "*.*": on this system a name needs no dot to be a file.
    if (extensions.empty()) return {"All Files", {"*"}};
    platform::FileFilter filter{"Allowed", {}};
    // All patterns share one filter, so {"png", "jpg"} offers "*.png" and "*.jpg" files together.
    for (const auto& extension : extensions) filter.patterns.push_back("*." + extension);
    return filter;
}

std::optional<std::string> last_component(std::string_view path) {
    // "." components and repeated or trailing separators name nothing, so
    // "a/b/" and "a/b/." both end in "b".
    std::string_view last;
    bool any = false;
    while (!path.empty()) {
        const auto slash = std::find_if(path.begin(), path.end(), paths::is_separator);
        const auto length = static_cast<std::size_t>(slash - path.begin());
        const std::string_view part = path.substr(0, length);
        // A separator at the very end is within range: for "a/" the length is 1 and substr(2) on
        // two characters is an empty view, which ends the loop.
        path = slash == path.end() ? std::string_view{} : path.substr(length + 1);
        if (part.empty() || part == ".") continue;
        last = part;
        any = true;
    }
    // ".." matters only in last place, because nothing is resolved here: "a/../b" gives "b", while
    // "a/.." has no file name.
    if (!any || last == ".." || !utf8::is_valid(last)) return std::nullopt;
    return std::string(last);
}

LocalFiles::LocalFiles(const platform::FileSystem& files, platform::FileDialogs& dialogs,
                       platform::FileManager& file_manager, const preferences::PreferencesFile& preferences,
                       const preferences::DownloadFolder& download_folder, platform::GrantedPaths& granted)
    : files_(files),
      dialogs_(dialogs),
      file_manager_(file_manager),
      preferences_(preferences),
      download_folder_(download_folder),
      granted_(granted) {}

Result<std::optional<std::string>> LocalFiles::pick_file(const std::string& title,
                                                         const std::vector<std::string>& accept) {
    const auto chosen = dialogs_.open_file({title, {open_filter(normalise_extensions(accept))}});
    if (!chosen) return chosen.failure();
    if (!chosen.value()) return std::optional<std::string>{};
    // The grant is made before the path is returned, so the caller can pass the text straight to
    // read_local_file.
    granted_.grant(*chosen.value());
    return std::optional<std::string>(paths::to_text(*chosen.value()));
}

Result<LocalFilePayload> LocalFiles::read_local_file(const std::string& path,
                                                     const std::optional<std::string>& file_name_override) const {
    // The name is checked before the file is opened, so a path without a usable name fails without
    // touching the disk.
    auto original = last_component(path);
    if (!original) return Failure{kInvalidFileName};
    auto file = granted_.open(path, files_);
    if (!file) return file.failure();
    std::vector<std::uint8_t> bytes;
    // The reported size only sizes the allocation. The loop reads until it gets zero bytes, so a
    // file that changes length meanwhile does not break it.
    bytes.reserve(file.value()->size());
    std::array<char, 64 * 1024> buffer{};
    while (true) {
        // The count of bytes stored so far is the next offset, so short reads are harmless. A file
        // of 100,000 bytes can arrive as 65,536, then 34,464, then 0.
        auto read = file.value()->read_at(bytes.size(), buffer);
        if (!read) return read.failure();
        if (read.value() == 0) break;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(read.value()));
    }
    // An override changes file_name alone, even when it is an empty string; the original name and
    // the media type still come from the path.
    return LocalFilePayload{file_name_override.value_or(*original), *original, media_type_for_path(path),
                            std::move(bytes)};
}

Result<std::string> LocalFiles::save_download_file(const std::string& file_name,
                                                   const std::vector<std::uint8_t>& bytes) {
    // The dialog's starting folder depends on the preferences, so a failure to read them ends the
    // save before any dialog is shown.
    auto preferences = preferences_.read();
    if (!preferences) return preferences.failure();
    const auto chosen = dialogs_.save_file(
        {std::nullopt, download_folder_.dialog_start(*preferences), file_name, {{"All Files", {"*"}}}});
    if (!chosen) return chosen.failure();
    if (!chosen.value()) return Failure{kSaveCancelled};
    if (auto written = files_.write_file_atomically(*chosen.value(), bytes, platform::WriteMode::user_file); !written)
        return written.failure();
    // Granted only after the write has succeeded, so a failed save adds no path to the set.
    granted_.grant(*chosen.value());
    return paths::to_text(*chosen.value());
}

void LocalFiles::open_path(const std::string& path, platform::FileManager::Done done) {
    if (path.empty()) return done(os_failure(std::errc::no_such_file_or_directory));
    const auto target = paths::from_text(path);
    // A folder is opened itself and answered at once. Any other path, even one that does not
    // exist, goes to show_item, which takes over `done`.
    if (files_.is_folder(target)) return done(file_manager_.open_folder(target));
    file_manager_.show_item(target, std::move(done));
}

}  // namespace vantorel::files
