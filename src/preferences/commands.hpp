#pragma once
// The download-folder commands: get_default_download_dir and
// choose_default_download_dir, on the main thread beside every other command
// that touches the preferences file.

#include <optional>
#include <string>
#include <vector>

#include "bridge/commands.hpp"
#include "core/result.hpp"

namespace vantorel::preferences {

// What the commands do: the download folder, or a fake in tests.
class PreferenceBodies {
public:
    virtual ~PreferenceBodies() = default;
    virtual Result<std::optional<std::string>> get_default_download_dir() = 0;
    virtual Result<std::optional<std::string>> choose_default_download_dir() = 0;
};

// `bodies` must outlive the table.
std::vector<bridge::Command> commands(PreferenceBodies& bodies);

}  // namespace vantorel::preferences
