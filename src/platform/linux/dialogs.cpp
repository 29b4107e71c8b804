#include "platform/dialogs.hpp"

#include <gtk/gtk.h>

#include "config/build_config.hpp"
#include "platform/linux/file_filters.hpp"
#include "platform/linux/gobject.hpp"
#include "platform/linux/scripted_dialogs.hpp"

namespace vantorel::platform {
namespace {

using linux_backend::GCharPtr;
using linux_backend::GObjectPtr;

// GTK 3 matches patterns with letter case, unlike the dialogs users know from
// other systems; spelling each ASCII letter as a class restores that.
std::string case_blind(std::string_view pattern) {
    std::string out;
    for (const char c : pattern) {
        const bool lower = c >= 'a' && c <= 'z';
        const bool upper = c >= 'A' && c <= 'Z';
        if (lower || upper) {
            out += '[';
            out += static_cast<char>(lower ? c - 'a' + 'A' : c);
            out += static_cast<char>(upper ? c - 'A' + 'a' : c);
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const auto& filter : filters) gtk_file_chooser_add_filter(chooser, linux_backend::make_gtk_filter(filter).get());
}

void set_start(GtkFileChooser* chooser, const std::optional<std::filesystem::path>& folder) {
    if (folder && g_file_test(folder->c_str(), G_FILE_TEST_IS_DIR))
        gtk_file_chooser_set_current_folder(chooser, folder->c_str());
}

// Runs the dialog in a nested main loop until the user answers; only a
// local file counts as an answer.
std::optional<std::filesystem::path> run(GtkFileChooserNative* dialog) {
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) != GTK_RESPONSE_ACCEPT) return std::nullopt;
    GObjectPtr<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
    if (!file) return std::nullopt;
    GCharPtr path(g_file_get_path(file.get()));
    if (!path) return std::nullopt;
    return std::filesystem::path(path.get());
}

class GtkDialogs final : public FileDialogs {
public:
    std::optional<std::filesystem::path> open_file(const OpenFileRequest& request) override {
        GObjectPtr<GtkFileChooserNative> dialog(gtk_file_chooser_native_new(
            request.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog.get()), FALSE);
        add_filters(GTK_FILE_CHOOSER(dialog.get()), request.filters);
        return run(dialog.get());
    }

    std::optional<std::filesystem::path> save_file(const SaveFileRequest& request) override {
        GObjectPtr<GtkFileChooserNative> dialog(gtk_file_chooser_native_new(
            request.title ? request.title->c_str() : nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr,
            nullptr));
        auto* chooser = GTK_FILE_CHOOSER(dialog.get());
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        add_filters(chooser, request.filters);
        set_start(chooser, request.start_folder);
        gtk_file_chooser_set_current_name(chooser, request.initial_name.c_str());
        return run(dialog.get());
    }

    std::optional<std::filesystem::path> choose_folder(const FolderRequest& request) override {
        GObjectPtr<GtkFileChooserNative> dialog(gtk_file_chooser_native_new(
            request.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog.get()), FALSE);
        set_start(GTK_FILE_CHOOSER(dialog.get()), request.start_folder);
        return run(dialog.get());
    }
};

// Instantiated only in test-hooks builds, so the scripted dialogs are not
// even referenced from a normal build.
template <bool kHooks = build::kTestHooks>
std::unique_ptr<FileDialogs> scripted_dialogs() {
    if constexpr (kHooks) {
        return linux_backend::make_scripted_dialogs_from_environment();
    } else {
        return nullptr;
    }
}

}  // namespace

linux_backend::GObjectPtr<GtkFileFilter> linux_backend::make_gtk_filter(const FileFilter& filter) {
    GObjectPtr<GtkFileFilter> gtk_filter(GTK_FILE_FILTER(g_object_ref_sink(gtk_file_filter_new())));
    gtk_file_filter_set_name(gtk_filter.get(), filter.name.c_str());
    for (const auto& pattern : filter.patterns) gtk_file_filter_add_pattern(gtk_filter.get(), case_blind(pattern).c_str());
    return gtk_filter;
}

std::unique_ptr<FileDialogs> make_file_dialogs() {
    if (auto scripted = scripted_dialogs()) return scripted;
    return std::make_unique<GtkDialogs>();
}

}  // namespace vantorel::platform
