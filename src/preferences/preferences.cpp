/*
 * Reads and writes the stored download folder and works out which folder applies. PreferencesFile
 * turns the file into a ClientPreferences and back; DownloadFolder reads it afresh on every get
 * and choose, so nothing is cached between calls. A stored folder wins over the system's Downloads
 * folder, and choose writes only after the user has picked one.
 */
#include "preferences/preferences.hpp"

#include <array>

#include "core/json_text.hpp"
#include "core/path_text.hpp"
#include "core/utf8.hpp"
#include "platform/app_data.hpp"

namespace vantorel::preferences {
namespace {

// decode takes its result by position, so default_download_dir must stay at index 0.
constexpr std::array<json::TextMember, 1> kRecord{{{"default_download_dir", false}}};

constexpr char kNotUtf8[] = "stream did not contain valid UTF-8";

}  // namespace

Result<ClientPreferences> decode(std::string_view text) {
    auto members = json::decode_record(text, "ClientPreferences", kRecord);
    if (!members) return members.failure();
    return ClientPreferences{std::move((*members)[0])};
}

// The surrounding quotes come from json::quote, so `folder` is passed raw. The result is the whole
// file, not a patch to it.
std::string encode(std::string_view folder) {
    return "{\n  \"default_download_dir\": " + json::quote(folder) + "\n}";
}

PreferencesFile::PreferencesFile(const platform::KnownFolders& folders, const platform::FileSystem& files,
                                 std::string app_id)
    : folders_(folders), files_(files), app_id_(std::move(app_id)) {}

Result<ClientPreferences> PreferencesFile::read() const {
    auto path = platform::app_data_file(folders_, files_, app_id_, kFileName);
    if (!path) return path.failure();
    // Checked before reading, so that a first start without a file gives an empty preference
    // instead of a read failure.
    if (!files_.exists(*path)) return ClientPreferences{};
    auto bytes = files_.read_file(*path);
    if (!bytes) return bytes.failure();
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // Runs before decode, so bad bytes get this message and not one from the JSON decoder.
    if (!utf8::is_valid(text)) return Failure{kNotUtf8};
    return decode(text);
}

Result<void> PreferencesFile::write_folder(std::string_view folder) const {
    const std::string text = encode(folder);
    auto path = platform::app_data_file(folders_, files_, app_id_, kFileName);
    if (!path) return path.failure();
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    return files_.write_file_atomically(*path, {data, text.size()}, platform::WriteMode::user_file);
}

DownloadFolder::DownloadFolder(const platform::KnownFolders& folders, const platform::FileSystem& files,
                               const PreferencesFile& file, platform::FileDialogs& dialogs)
    : folders_(folders), files_(files), file_(file), dialogs_(dialogs) {}

std::optional<std::string> DownloadFolder::in_force(const ClientPreferences& preferences) const {
    // Tests presence, not content: a stored empty string is still returned, and only null or an
    // absent member falls back to Downloads.
    if (preferences.default_download_dir) return preferences.default_download_dir;
    if (auto downloads = folders_.downloads()) return paths::to_text(*downloads);
    return std::nullopt;
}

std::optional<std::filesystem::path> DownloadFolder::dialog_start(const ClientPreferences& preferences) const {
    // A stored folder is used as a path exactly as stored; an empty one, or
    // one that no longer exists, leaves the start to the dialog.
    std::optional<std::filesystem::path> start;
    if (preferences.default_download_dir)
        start = paths::from_text(*preferences.default_download_dir);
    else
        start = folders_.downloads();
    // The test of `start` has to come first, as the other two dereference it.
    if (!start || start->empty() || !files_.is_folder(*start)) return std::nullopt;
    return start;
}

Result<std::optional<std::string>> DownloadFolder::get() const {
    auto preferences = file_.read();
    if (!preferences) return preferences.failure();
    return in_force(*preferences);
}

Result<std::optional<std::string>> DownloadFolder::choose() const {
    // Read before the dialog opens: a file that cannot be read or decoded ends the call before the
    // user is asked anything.
    auto preferences = file_.read();
    if (!preferences) return preferences.failure();
    const auto chosen = dialogs_.choose_folder({kFolderDialogTitle, dialog_start(*preferences)});
    if (!chosen) return chosen.failure();
    // Two layers: the Result says whether the dialog worked, the optional inside whether a folder
    // was picked.
    if (!chosen.value()) return std::optional<std::string>{};
    std::string folder = paths::to_text(*chosen.value());
    // If the write fails, the caller gets that failure and not the folder, so a returned folder
    // has been stored.
    if (auto written = file_.write_folder(folder); !written) return written.failure();
    return std::optional<std::string>{std::move(folder)};
}

}  // namespace vantorel::preferences
