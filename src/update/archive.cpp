/*
 * Unpacks a gzip-compressed tar by passing entries one at a time from a libarchive reader to a
 * libarchive disk writer. Before an entry reaches the writer, its name is split into components,
 * its kind is checked, and its path is rebuilt below the canonical root. Hard links are also
 * checked against what is already on disk, so the order of entries matters. The first error ends
 * the loop, and the two handles are freed by their owners on every return.
 */
#include "update/archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::update {
namespace {

namespace fs = std::filesystem;

struct ReadCleanup {
    void operator()(archive* handle) const noexcept { archive_read_free(handle); }
};
struct WriteCleanup {
    void operator()(archive* handle) const noexcept { archive_write_free(handle); }
};

Failure refused(const std::string& why, std::string_view name) {
    return Failure{"the package was refused: " + why + ": " + std::string(name)};
}

// Must be called with the handle whose call just failed, since reader and writer each keep their
// own error text. That text may be null, which a std::string cannot be built from.
Failure unreadable(archive* handle) {
    const char* reason = archive_error_string(handle);
    return Failure{"the package could not be unpacked: " + std::string(reason ? reason : "unknown error")};
}

// The path's components with "." and empty ones dropped; nothing when it is
// absolute or goes up with "..".
std::optional<std::vector<std::string>> inside_components(std::string_view path) {
    // An empty path is refused here, whereas a path such as "./" succeeds with an empty list.
    // "./bin//tool" gives "bin" and "tool"; "a/../b" is refused although it would end up inside.
    if (path.empty() || path.front() == '/') return std::nullopt;
    std::vector<std::string> parts;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const auto part = path.substr(0, slash);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// The parts hold no slash, so none of them is absolute; appending an absolute path with /= would
// replace the root.
fs::path joined(const fs::path& root, const std::vector<std::string>& parts) {
    fs::path path = root;
    for (const auto& part : parts) path /= part;
    return path;
}

// Where `path` really leads, links followed, is `root` or below it.
bool resolves_inside(const fs::path& root, const fs::path& path) {
    // `root` must already be canonical, as the comparison is purely textual. For root /a/b, the
    // path /a/b/c gives "c" and passes, while /a/x gives "../x" and fails. weakly_canonical also
    // accepts a path whose last parts do not exist yet.
    std::error_code error;
    const auto resolved = fs::weakly_canonical(path, error);
    if (error) return false;
    const auto relative = resolved.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

Result<void> extract_package(PackageFile& package, const fs::path& into) {
    std::error_code error;
    const auto root = fs::canonical(into, error);
    if (error) return Failure{"the package could not be unpacked: " + error.message()};

    const std::unique_ptr<archive, ReadCleanup> in(archive_read_new());
    const std::unique_ptr<archive, WriteCleanup> out(archive_write_disk_new());
    if (!in || !out) return Failure{"the package could not be unpacked: out of memory"};
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    // Never write through a link already on disk, nor to a path with "..".
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    // libarchive reads from the stream's current position, so the package has to be rewound before
    // it is opened.
    if (auto start = package.rewind(); !start) return start.failure();
    if (archive_read_open_FILE(in.get(), package.get()) != ARCHIVE_OK) return unreadable(in.get());

    for (;;) {
        archive_entry* entry = nullptr;
        const int next = archive_read_next_header(in.get(), &entry);
        if (next == ARCHIVE_EOF) break;
        // Warnings count as failures too: anything but ARCHIVE_OK ends the unpacking, here and in
        // the calls below.
        if (next != ARCHIVE_OK) return unreadable(in.get());

        const char* raw_name = archive_entry_pathname(entry);
        const std::string name = raw_name ? raw_name : "";
        const auto parts = inside_components(name);
        if (!parts) return refused("an entry outside its folder", name);
        if (parts->empty()) continue;  // the folder itself

        const auto type = archive_entry_filetype(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        if (hardlink != nullptr) {
            const auto target = inside_components(hardlink);
            if (!target || target->empty() || !resolves_inside(root, joined(root, *target))) {
                return refused("a link that leaves its folder", name + " => " + hardlink);
            }
            // symlink_status does not follow a link at the end of the path, and a missing target
            // is not a regular file. A hard link listed before its target is therefore refused.
            if (!fs::is_regular_file(fs::symlink_status(joined(root, *target), error))) {
                return refused("a hard link to anything but a file of the package", name + " => " + hardlink);
            }
            // The archive names the target relative to the package; left so, it would be looked up
            // from the process's current folder.
            archive_entry_set_hardlink(entry, joined(root, *target).c_str());
            // A link that carries data would write it into the file it links to.
            archive_entry_set_size(entry, 0);
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            return refused("a symbolic link", name + " -> " + (target ? target : ""));
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return refused("a device file, FIFO or socket", name);
        }

        const auto destination = joined(root, *parts);
        archive_entry_set_pathname(entry, destination.c_str());
        // The mask keeps the owner's bits and drops write for group and others along with the
        // set-id and sticky bits: 04777 becomes 0755, and 0666 becomes 0644.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK) return unreadable(out.get());
        // Folders and hard links have no data to copy. `hardlink` is just compared with null here,
        // because its text may no longer be valid after the entry's link was replaced above.
        if (type == AE_IFREG && hardlink == nullptr) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int read = archive_read_data_block(in.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF) break;
                if (read != ARCHIVE_OK) return unreadable(in.get());
                if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) {
                    return unreadable(out.get());
                }
            }
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) return unreadable(out.get());
    }
    // The writer puts off some folder attributes, such as times, until it is closed, so an error
    // can still appear here and must be checked before reporting success.
    if (archive_write_close(out.get()) != ARCHIVE_OK) return unreadable(out.get());
    return {};
}

}  // namespace vantorel::update
