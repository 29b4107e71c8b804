/*
 * Reads files from the GTK clipboard as a chain of asynchronous requests: first the offered
 * formats, then a file list, then an image if the list gave no files. One Read object carries the
 * callback and the image folder along the chain, owned by GTK's data pointer between steps and by
 * a unique_ptr within each. A step either calls done or hands the Read to the next request, which
 * is what keeps the answer to one.
 */
#include "platform/linux/clipboard.hpp"

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "platform/clipboard_images.hpp"
#include "platform/linux/gobject.hpp"

namespace vantorel::platform::linux_backend {
namespace {

constexpr char kUriList[] = "text/uri-list";
constexpr char kCopiedFiles[] = "x-special/gnome-copied-files";

using Images = std::shared_ptr<const Result<ClipboardImages>>;

// One read, carried from one clipboard answer to the next.
struct Read {
    // Shared with the clipboard object, so a read still under way keeps the folder's result alive
    // if that object is destroyed first.
    Images images;
    Clipboard::Done done;
    // Noted when the formats arrive, because the choice to try the image may come only after the
    // list has been read.
    bool offers_image = false;

    // Gives ownership to the raw pointer GTK carries. Each hand_over needs exactly one take_back
    // in the callback: none would leak the Read, two would free it twice.
    static gpointer hand_over(std::unique_ptr<Read> read) { return read.release(); }
    static std::unique_ptr<Read> take_back(gpointer data) { return std::unique_ptr<Read>(static_cast<Read*>(data)); }

    static GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

    static bool offers(GdkAtom* targets, gint count, const char* name) {
        // Atoms are interned, so equal names give equal atoms and no text needs comparing.
        const GdkAtom wanted = gdk_atom_intern_static_string(name);
        for (gint i = 0; i < count; ++i) {
            if (targets[i] == wanted) return true;
        }
        return false;
    }

    static void on_targets(GtkClipboard* board, GdkAtom* targets, gint count, gpointer data) {
        auto self = take_back(data);
        // targets is null when the formats could not be fetched; the read then ends with no files.
        self->offers_image = targets != nullptr && gtk_targets_include_image(targets, count, FALSE);
        const char* list = nullptr;
        // The standard list wins when both are offered, whatever their order among the targets.
        if (targets != nullptr && offers(targets, count, kUriList)) list = kUriList;
        else if (targets != nullptr && offers(targets, count, kCopiedFiles)) list = kCopiedFiles;
        if (list != nullptr) {
            return gtk_clipboard_request_contents(board, gdk_atom_intern_static_string(list), &on_list,
                                                  hand_over(std::move(self)));
        }
        read_image_or_nothing(std::move(self));
    }

    static void on_list(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
        auto self = take_back(data);
        std::vector<ClipboardFile> files;
        // GTK reports a failed fetch as a negative length, so this test covers failure and empty
        // data, and makes the cast to size_t sound.
        if (selection != nullptr && gtk_selection_data_get_length(selection) > 0) {
            const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(selection));
            const auto length = static_cast<std::size_t>(gtk_selection_data_get_length(selection));
            for (auto& path : local_paths_from_uri_list(std::string_view(bytes, length))) {
                files.push_back({std::move(path), false});
            }
        }
        // A list may hold no local file, for instance only https links; the image is then still
        // tried.
        if (!files.empty()) return self->done(std::move(files));
        read_image_or_nothing(std::move(self));
    }

    static void read_image_or_nothing(std::unique_ptr<Read> self) {
        // Nothing to paste is a success with an empty list, not a failure.
        if (!self->offers_image) return self->done(std::vector<ClipboardFile>{});
        gtk_clipboard_request_image(clipboard(), &on_image, hand_over(std::move(self)));
    }

    static void on_image(GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
        auto self = take_back(data);
        if (pixbuf == nullptr) return self->done(std::vector<ClipboardFile>{});
        // A folder that could not be opened matters only now; reads of file lists work without it.
        if (!*self->images) return self->done(self->images->failure());
        gchar* raw_png = nullptr;
        gsize size = 0;
        GError* raw = nullptr;
        if (!gdk_pixbuf_save_to_buffer(pixbuf, &raw_png, &size, "png", &raw, nullptr)) {
            // Takes over the GError so that it is freed once the message has been copied into the
            // failure.
            GErrorPtr error(raw);
            return self->done(Failure{std::string("the clipboard image could not be encoded: ") +
                                      (error ? error->message : "unknown error")});
        }
        // The encoded buffer belongs to the caller; the pointer frees it after write_png has read
        // it.
        GCharPtr png(raw_png);
        auto written = self->images->value().write_png(
            std::span(reinterpret_cast<const std::uint8_t*>(png.get()), static_cast<std::size_t>(size)));
        if (!written) return self->done(written.failure());
        self->done(std::vector<ClipboardFile>{{std::move(written).value(), true}});
    }
};

class GtkClipboardFiles final : public Clipboard {
public:
    // Opens and empties the folder once, up front. A failure is stored rather than reported, so
    // the clipboard can still serve copied files.
    explicit GtkClipboardFiles(const std::filesystem::path& folder)
        : images_(std::make_shared<const Result<ClipboardImages>>(ClipboardImages::open(folder))) {}

    void read_files(Done done) override {
        auto read = std::make_unique<Read>();
        read->images = images_;
        read->done = std::move(done);
        gtk_clipboard_request_targets(Read::clipboard(), &Read::on_targets, Read::hand_over(std::move(read)));
    }

    Result<void> discard_temporary_file(const std::filesystem::path& path) override {
        // Without a folder no temporary file was ever written, so no path can be known.
        if (!*images_) return Failure{"unknown path"};
        return images_->value().discard(path);
    }

private:
    Images images_;
};

}  // namespace

// With a runtime folder of /run/user/1000 and the id "demo" this gives
// /run/user/1000/demo/clipboard. The id forms the parent level that ClipboardImages::open creates
// and makes private, so the user's runtime folder itself is left untouched.
std::filesystem::path clipboard_images_folder(const std::string& app_id) {
    return std::filesystem::path(g_get_user_runtime_dir()) / app_id / "clipboard";
}

std::unique_ptr<Clipboard> make_clipboard(const std::filesystem::path& images_folder) {
    return std::make_unique<GtkClipboardFiles>(images_folder);
}

}  // namespace vantorel::platform::linux_backend
