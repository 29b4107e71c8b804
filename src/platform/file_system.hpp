#pragma once
// File operations with the host's failure texts (the system's description and
// " (os error <code>)"). Writes are atomic: the new content goes to a
// temporary file beside the target, is flushed to disk and then renamed over
// the target, so a crash or a full disk never leaves a half-written file and
// never destroys the file that was there.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace vantorel::platform {

// Bytes read on demand, so a large file is streamed rather than held whole.
class ReadableFile {
public:
    virtual ~ReadableFile() = default;

    // Fixed when the file is opened.
    virtual std::uint64_t size() const = 0;

    // Copies bytes starting at `offset` into `buffer`; 0 only at the end of
    // the data. Reads are positioned, so the same bytes can be read again.
    virtual Result<std::size_t> read_at(std::uint64_t offset, std::span<char> buffer) = 0;
};

// One file on its device, whatever path leads to it, for as long as it exists.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

enum class EntryKind { regular, folder, link, other };

struct EntryStatus {
    EntryKind kind = EntryKind::other;
    FileIdentity identity;
};

struct OpenedFile {
    std::unique_ptr<ReadableFile> file;
    FileIdentity identity;  // of the file the descriptor holds
};

enum class WriteMode {
    private_file,  // readable by the user alone, whatever the system's defaults
    user_file,     // the system's defaults for a new file; a replaced file keeps its own permissions
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The whole content of the file. A folder fails with the system's text
    // for "Is a directory".
    virtual Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) const = 0;

    // A regular file, streamed. Anything else fails at once without waiting
    // on it: a folder as the system says "Is a directory", a pipe, socket or
    // device with `not_a_regular_file` (policy.hpp).
    virtual Result<std::unique_ptr<ReadableFile>> open_for_reading(const std::filesystem::path& path) const = 0;

    // What the path's last component is, itself: a symbolic link there is
    // reported as a link, not followed.
    virtual Result<EntryStatus> entry_status(const std::filesystem::path& path) const = 0;

    // As `open_for_reading`, but a symbolic link as the last component is
    // not followed (it fails as the system says), and the answer says which
    // file was opened.
    virtual Result<OpenedFile> open_unfollowed(const std::filesystem::path& path) const = 0;

    // True when the path names something whose attributes can be read (a
    // dangling symbolic link cannot).
    virtual bool exists(const std::filesystem::path& path) const = 0;
    virtual bool is_folder(const std::filesystem::path& path) const = 0;

    // Creates the folder and any missing parents. Something other than a
    // folder in the way fails with "File exists" or "Not a directory".
    virtual Result<void> create_folders(const std::filesystem::path& folder) const = 0;

    virtual Result<void> write_file_atomically(const std::filesystem::path& path,
                                               std::span<const std::uint8_t> bytes, WriteMode mode) const = 0;

    virtual Result<void> remove_file(const std::filesystem::path& path) const = 0;
};

// Bytes already in memory, as a file.
std::unique_ptr<ReadableFile> bytes_file(std::string bytes);

}  // namespace vantorel::platform
