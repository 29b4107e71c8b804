#pragma once
// The local file commands: pick_file, read_local_file, save_download_file and
// open_path, on the main thread (the dialogs are modal to the main window);
// and the clipboard's files: read_clipboard_files and discard_temporary_file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/commands.hpp"
#include "core/result.hpp"
#include "files/local_files.hpp"
#include "platform/clipboard.hpp"
#include "platform/file_manager.hpp"

namespace vantorel::files {

// What the commands do: the local files, or a fake in tests.
class FileBodies {
public:
    virtual ~FileBodies() = default;
    virtual Result<std::optional<std::string>> pick_file(const std::string& title,
                                                         const std::vector<std::string>& accept) = 0;
    virtual Result<LocalFilePayload> read_local_file(const std::string& path,
                                                     const std::optional<std::string>& file_name_override) = 0;
    virtual Result<std::string> save_download_file(const std::string& file_name,
                                                   const std::vector<std::uint8_t>& bytes) = 0;
    virtual void open_path(const std::string& path, platform::FileManager::Done done) = 0;
};

// `bodies` must outlive the table.
std::vector<bridge::Command> commands(FileBodies& bodies);
// On the main thread, where the clipboard lives; `clipboard`, `granted` and
// `pastes` must outlive the table. Files read from the clipboard join
// `granted` only when the read answers a paste the host saw.
std::vector<bridge::Command> clipboard_commands(platform::Clipboard& clipboard, platform::GrantedPaths& granted,
                                               platform::SeenPastes& pastes);

}  // namespace vantorel::files
