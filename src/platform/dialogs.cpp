/*
 * Wraps another FileDialogs so that a request arriving from the nested loop of an open dialog is
 * refused. The three kinds of dialog share one flag, so an open save dialog also blocks a folder
 * request. The flag is a plain bool, so calls must come from one thread.
 */
#include "platform/dialogs.hpp"

namespace vantorel::platform {
namespace {

class OneAtATime final : public FileDialogs {
public:
    explicit OneAtATime(std::unique_ptr<FileDialogs> dialogs) : dialogs_(std::move(dialogs)) {}

    DialogAnswer open_file(const OpenFileRequest& request) override {
        return show([&] { return dialogs_->open_file(request); });
    }
    DialogAnswer save_file(const SaveFileRequest& request) override {
        return show([&] { return dialogs_->save_file(request); });
    }
    DialogAnswer choose_folder(const FolderRequest& request) override {
        return show([&] { return dialogs_->choose_folder(request); });
    }

private:
    template <class Show>
    DialogAnswer show(const Show& dialog) {
        if (open_) return Failure{kDialogAlreadyOpen};
        open_ = true;
        // Clears the flag on return and on an exception alike. It is set up after the check, so a
        // refused request leaves the flag of the open dialog alone.
        struct Closed {
            bool& open;
            ~Closed() { open = false; }
        } closed{open_};
        return dialog();
    }

    std::unique_ptr<FileDialogs> dialogs_;
    bool open_ = false;
};

}  // namespace

std::unique_ptr<FileDialogs> one_dialog_at_a_time(std::unique_ptr<FileDialogs> dialogs) {
    return std::make_unique<OneAtATime>(std::move(dialogs));
}

}  // namespace vantorel::platform
