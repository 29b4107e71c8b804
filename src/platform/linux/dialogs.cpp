/*
 * Answers requests to open a file, save a file or choose a folder with GTK's native choosers. Each
 * request builds its own chooser over the main window, sets its title, filters or start folder,
 * and hands it to run, which blocks the caller until the user is done. make_file_dialogs picks
 * between these choosers and the scripted answers, and make_gtk_filter turns a request's filter
 * into the one GTK matches with.
 */
#include "platform/linux/dialogs.hpp"

#include <gtk/gtk.h>

#include "config/build_config.hpp"
#include "core/ascii.hpp"
#include "platform/linux/file_filters.hpp"
#include "platform/linux/gobject.hpp"
#include "platform/linux/scripted_dialogs.hpp"

namespace vantorel::platform::linux_backend {
namespace {

// GTK 3 matches patterns with letter case, unlike the dialogs users know from
// other systems; spelling each ASCII letter as a class restores that.
std::string case_blind(std::string_view pattern) {
    std::string out;
    for (const char c : pattern) {
        // "*.png" becomes "*.[Pp][Nn][Gg]": the star and the dot pass through unchanged, as does
        // every byte that is not an ASCII letter.
        if (ascii::is_lower(c) || ascii::is_upper(c)) {
            out += '[';
            out += ascii::to_upper(c);
            out += ascii::to_lower(c);
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    // The chooser takes its own reference, so the filter outlives the temporary pointer that made
    // it.
    for (const auto& filter : filters) gtk_file_chooser_add_filter(chooser, make_gtk_filter(filter).get());
}

void set_start(GtkFileChooser* chooser, const std::optional<std::filesystem::path>& folder) {
    // A folder that is missing from the request, or is no longer a directory, leaves the start to
    // GTK.
    if (folder && g_file_test(folder->c_str(), G_FILE_TEST_IS_DIR))
        gtk_file_chooser_set_current_folder(chooser, folder->c_str());
}

// Runs the dialog in a nested main loop until the user answers; only a
// local file counts as an answer.
DialogAnswer run(GtkFileChooserNative* dialog) {
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // Cancelling or closing the dialog gives an empty path, the same answer as a choice without a
    // local file.
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) != GTK_RESPONSE_ACCEPT) return std::optional<std::filesystem::path>{};
    GObjectPtr<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
    if (!file) return std::optional<std::filesystem::path>{};
    // Null when the chosen location has no local path, as a remote one may not.
    GCharPtr path(g_file_get_path(file.get()));
    if (!path) return std::optional<std::filesystem::path>{};
    return std::optional<std::filesystem::path>(path.get());
}

class GtkDialogs final : public FileDialogs {
public:
    explicit GtkDialogs(SharedMainView main_view) : main_view_(std::move(main_view)) {}

    DialogAnswer open_file(const OpenFileRequest& request) override {
        // A native chooser is a plain object, not a widget with a floating reference, so this
        // pointer owns it and releases it on return. The null labels leave the buttons with GTK's
        // default texts.
        GObjectPtr<GtkFileChooserNative> dialog(gtk_file_chooser_native_new(
            request.title.c_str(), parent(), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog.get()), FALSE);
        add_filters(GTK_FILE_CHOOSER(dialog.get()), request.filters);
        return run(dialog.get());
    }

    DialogAnswer save_file(const SaveFileRequest& request) override {
        GObjectPtr<GtkFileChooserNative> dialog(gtk_file_chooser_native_new(
            request.title ? request.title->c_str() : nullptr, parent(), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr,
            nullptr));
        auto* chooser = GTK_FILE_CHOOSER(dialog.get());
        // GTK itself asks before an existing file is chosen, so an accepted path may name a file
        // that is already there.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        add_filters(chooser, request.filters);
        set_start(chooser, request.start_folder);
        // Only a suggested name, which need not exist in the start folder.
        gtk_file_chooser_set_current_name(chooser, request.initial_name.c_str());
        return run(dialog.get());
    }

    DialogAnswer choose_folder(const FolderRequest& request) override {
        GObjectPtr<GtkFileChooserNative> dialog(gtk_file_chooser_native_new(
            request.title.c_str(), parent(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog.get()), FALSE);
        set_start(GTK_FILE_CHOOSER(dialog.get()), request.start_folder);
        return run(dialog.get());
    }

private:
    // Transient for the main window: the dialog stays above it and, being
    // modal, keeps it from input until the dialog closes.
    GtkWindow* parent() const { return main_view_->window(); }

    // Shared, and asked for its window at each request instead of once at construction.
    SharedMainView main_view_;
};

// Instantiated only in test-hooks builds, so the scripted dialogs are not
// even referenced from a normal build.
template <bool kHooks = build::kTestHooks>
std::unique_ptr<FileDialogs> scripted_dialogs() {
    if constexpr (kHooks) {
        return make_scripted_dialogs_from_environment();
    } else {
        return nullptr;
    }
}

}  // namespace

GObjectPtr<GtkFileFilter> make_gtk_filter(const FileFilter& filter) {
    // A new filter starts with a floating reference. Sinking it makes this pointer a real owner;
    // otherwise the chooser would take over the floating reference and the pointer's release would
    // free a filter still in use.
    GObjectPtr<GtkFileFilter> gtk_filter(GTK_FILE_FILTER(g_object_ref_sink(gtk_file_filter_new())));
    gtk_file_filter_set_name(gtk_filter.get(), filter.name.c_str());
    for (const auto& pattern : filter.patterns) gtk_file_filter_add_pattern(gtk_filter.get(), case_blind(pattern).c_str());
    return gtk_filter;
}

std::unique_ptr<FileDialogs> make_file_dialogs(SharedMainView main_view) {
    // Null means no script, and the GTK choosers are used. Both kinds get the same wrapper: the
    // nested loop in run keeps dispatching events, so another request can arrive while a dialog is
    // open.
    if (auto scripted = scripted_dialogs()) return one_dialog_at_a_time(std::move(scripted));
    return one_dialog_at_a_time(std::make_unique<GtkDialogs>(std::move(main_view)));
}

}  // namespace vantorel::platform::linux_backend
