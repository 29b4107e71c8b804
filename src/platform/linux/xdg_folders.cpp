/*
 * Works out the configuration, data and download folders from environment variables and, for
 * downloads, from user-dirs.dirs. The first two try their own variable, then a path under HOME.
 * Downloads needs HOME even when the file gives an absolute path, and finds that file through the
 * configuration folder. Nothing is cached but the environment lookup itself, so a changed variable
 * or an edited file shows at the next call.
 */
#include "platform/linux/xdg_folders.hpp"

#include <fstream>
#include <string>

namespace vantorel::platform::linux_backend {
namespace {

// The base directory variables only count when absolute; a relative value
// is ignored as if unset.
std::optional<std::filesystem::path> absolute(const std::optional<std::string>& value) {
    // The empty test has to come before front(), which is undefined on an empty string.
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

// One value of user-dirs.dirs: a double-quoted text that is either
// "$HOME/..." (or "$HOME" alone) or an absolute path; backslash escapes
// the next character.
std::optional<std::filesystem::path> user_dir_value(std::string_view value, const std::filesystem::path& home) {
    if (value.empty() || value.front() != '"') return std::nullopt;
    value.remove_prefix(1);
    std::string text;
    bool closed = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Tested before the quote, so \" adds a quote instead of ending the text. A backslash in
        // last place has nothing to escape and is kept as it is.
        if (value[i] == '\\' && i + 1 < value.size()) {
            text += value[++i];
        } else if (value[i] == '"') {
            closed = true;
            // Text after the closing quote is ignored.
            break;
        } else {
            text += value[i];
        }
    }
    if (!closed) return std::nullopt;
    constexpr std::string_view kHome = "$HOME";
    if (text.starts_with(kHome)) {
        const std::string rest = text.substr(kHome.size());
        if (rest.empty()) return home;
        // "$HOME/Music" leaves "/Music" and is accepted; "$HOMES/Music" leaves "S/Music" and is
        // not a reference to HOME.
        if (rest.front() != '/') return std::nullopt;
        // The slash is dropped because joining an absolute path with / would replace home instead
        // of extending it.
        return home / rest.substr(1);
    }
    if (text.empty() || text.front() != '/') return std::nullopt;
    return std::filesystem::path(text);
}

class XdgFolders final : public KnownFolders {
public:
    explicit XdgFolders(Environment environment) : environment_(std::move(environment)) {}

    std::optional<std::filesystem::path> roaming_app_data() const override {
        if (auto config = absolute(environment_("XDG_CONFIG_HOME"))) return config;
        if (auto home = this->home()) return *home / ".config";
        return std::nullopt;
    }

    std::optional<std::filesystem::path> local_app_data() const override {
        if (auto data = absolute(environment_("XDG_DATA_HOME"))) return data;
        if (auto home = this->home()) return *home / ".local" / "share";
        return std::nullopt;
    }

    std::optional<std::filesystem::path> downloads() const override {
        const auto home = this->home();
        if (!home) return std::nullopt;
        // The last assignment in the file wins; without one the folder is the
        // conventional ~/Downloads.
        std::optional<std::filesystem::path> found;
        if (const auto config = roaming_app_data()) {
            // A file that cannot be opened ends the loop at once, which leaves the default.
            std::ifstream file(*config / "user-dirs.dirs");
            std::string line;
            constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
            while (std::getline(file, line)) {
                std::string_view view(line);
                while (!view.empty() && (view.front() == ' ' || view.front() == '\t')) view.remove_prefix(1);
                if (!view.starts_with(kKey)) continue;
                // A malformed value is skipped, so an earlier good assignment stays in force.
                if (auto value = user_dir_value(view.substr(kKey.size()), *home)) found = std::move(value);
            }
        }
        if (found) return found;
        return *home / "Downloads";
    }

private:
    std::optional<std::filesystem::path> home() const { return absolute(environment_("HOME")); }

    Environment environment_;
};

}  // namespace

std::unique_ptr<KnownFolders> make_xdg_folders(Environment environment) {
    return std::make_unique<XdgFolders>(std::move(environment));
}

}  // namespace vantorel::platform::linux_backend
