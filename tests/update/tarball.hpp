/*
 * Streams entries straight to a pax-restricted, gzip-filtered file through libarchive. The public
 * methods differ only in the entry type, mode and extra header field they hand to add(), which
 * writes the header and then any content. Names and link targets go in unchecked, so a test can
 * build hostile archives. The file is complete once the object is destroyed, so end its life
 * before reading the path.
 */
#pragma once
// Gzip-compressed tar files written entry by entry, including entries no
// honest packer would write.

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace vantorel::update::testing {

class Tarball {
public:
    explicit Tarball(const std::filesystem::path& path) : out_(archive_write_new(), archive_write_free) {
        archive_write_set_format_pax_restricted(out_.get());
        archive_write_add_filter_gzip(out_.get());
        if (archive_write_open_filename(out_.get(), path.c_str()) != ARCHIVE_OK) {
            throw std::runtime_error("cannot write " + path.string());
        }
    }
    // Closing writes the end of the archive and of the gzip stream; out_ frees the handle
    // afterwards, as members are destroyed after this body.
    ~Tarball() { archive_write_close(out_.get()); }
    Tarball(const Tarball&) = delete;
    Tarball& operator=(const Tarball&) = delete;

    // The size belongs to the header, so it is set before any data is written.
    Tarball& file(const std::string& name, const std::string& content, int mode = 0644) {
        return add(name, AE_IFREG, mode, [&](archive_entry* entry) { archive_entry_set_size(entry, content.size()); },
                   content);
    }
    Tarball& folder(const std::string& name) { return add(name, AE_IFDIR, 0755, nullptr); }
    Tarball& symlink(const std::string& name, const std::string& target) {
        return add(name, AE_IFLNK, 0777, [&](archive_entry* entry) { archive_entry_set_symlink(entry, target.c_str()); });
    }
    Tarball& hardlink(const std::string& name, const std::string& target) {
        return add(name, AE_IFREG, 0644, [&](archive_entry* entry) { archive_entry_set_hardlink(entry, target.c_str()); });
    }
    Tarball& special(const std::string& name, unsigned type) { return add(name, type, 0644, nullptr); }

private:
    template <class Extra>
    Tarball& add(const std::string& name, unsigned type, int mode, Extra extra, const std::string& content = {}) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), name.c_str());
        archive_entry_set_filetype(entry.get(), type);
        archive_entry_set_perm(entry.get(), mode);
        // A null extra cannot be called, so this branch is dropped at compile time for folders and
        // special entries.
        if constexpr (!std::is_same_v<Extra, std::nullptr_t>) extra(entry.get());
        if (archive_write_header(out_.get(), entry.get()) != ARCHIVE_OK) throw std::runtime_error("bad entry " + name);
        if (!content.empty()) archive_write_data(out_.get(), content.data(), content.size());
        return *this;
    }

    std::unique_ptr<archive, decltype(&archive_write_free)> out_;
};

}  // namespace vantorel::update::testing
