#include "files/local_files.hpp"

#include <cerrno>

#include "core/os_error.hpp"
#include "core/utf8.hpp"
#include "files/file_io.hpp"
#include "files/media_types.hpp"

namespace vantorel::files {

std::vector<std::string> normalise_extensions(const std::vector<std::string>& accept) {
    std::vector<std::string> extensions;
    for (const auto& entry : accept) {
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
    for (const auto& extension : extensions) filter.patterns.push_back("*." + extension);
    return filter;
}

std::optional<std::string> last_component(std::string_view path) {
    // "." components and repeated or trailing separators name nothing, so
    // "a/b/" and "a/b/." both end in "b".
    std::string_view last;
    bool any = false;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        last = part;
        any = true;
    }
    if (!any || last == ".." || !utf8::is_valid(last)) return std::nullopt;
    return std::string(last);
}

LocalFiles::LocalFiles(platform::FileDialogs& dialogs, platform::FileManager& file_manager,
                       const preferences::PreferencesFile& preferences,
                       const preferences::DownloadFolder& download_folder)
    : dialogs_(dialogs),
      file_manager_(file_manager),
      preferences_(preferences),
      download_folder_(download_folder) {}

std::optional<std::string> LocalFiles::pick_file(const std::string& title, const std::vector<std::string>& accept) {
    const auto chosen = dialogs_.open_file({title, {open_filter(normalise_extensions(accept))}});
    if (!chosen) return std::nullopt;
    return utf8::lossy(chosen->native());
}

Result<LocalFilePayload> LocalFiles::read_local_file(const std::string& path,
                                                     const std::optional<std::string>& file_name_override) const {
    auto original = last_component(path);
    if (!original) return Failure{kInvalidFileName};
    auto bytes = read_file(path);
    if (!bytes) return bytes.failure();
    return LocalFilePayload{file_name_override.value_or(*original), *original, media_type_for_path(path),
                            std::move(*bytes)};
}

Result<std::string> LocalFiles::save_download_file(const std::string& file_name,
                                                   const std::vector<std::uint8_t>& bytes) {
    auto preferences = preferences_.read();
    if (!preferences) return preferences.failure();
    const auto chosen = dialogs_.save_file(
        {std::nullopt, download_folder_.dialog_start(*preferences), file_name, {{"All Files", {"*"}}}});
    if (!chosen) return Failure{kSaveCancelled};
    if (auto written = write_file_atomically(*chosen, bytes, kUserFile); !written) return written.failure();
    return utf8::lossy(chosen->native());
}

Result<void> LocalFiles::open_path(const std::string& path) {
    if (path.empty()) return os_failure(ENOENT);
    if (is_folder(path)) return file_manager_.open_folder(path);
    return file_manager_.show_item(path);
}

}  // namespace vantorel::files
