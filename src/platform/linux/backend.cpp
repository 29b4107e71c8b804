/*
 * Builds the Linux set of platform services, each factory handing its work to a linux_backend or
 * posix maker. One main view, created together with the backend, ties the window-bound services
 * together: the shell builder and the file dialogs receive shared ownership of it, notifications
 * look its window up on demand, and events() exposes it as the event sink. The file system, disk,
 * program and thread services come from the posix helpers and take nothing from the view.
 */
#include "platform/backend.hpp"

#include <filesystem>

#include "platform/linux/clipboard.hpp"
#include "platform/linux/data_protection.hpp"
#include "platform/linux/dialogs.hpp"
#include "platform/linux/file_manager.hpp"
#include "platform/linux/main_loop.hpp"
#include "platform/linux/main_view.hpp"
#include "platform/linux/notifications.hpp"
#include "platform/linux/shell.hpp"
#include "platform/linux/xdg_folders.hpp"
#include "platform/posix/disk.hpp"
#include "platform/posix/file_system.hpp"
#include "platform/posix/programs.hpp"
#include "platform/posix/threads.hpp"

namespace vantorel::platform {
namespace {

class LinuxBackend final : public Backend {
public:
    Result<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& job) override {
        return posix::run_on_thread_with_stack(stack_bytes, job);
    }

    std::unique_ptr<ShellBuilder> shell_builder() override { return linux_backend::make_shell_builder(main_view_); }
    std::unique_ptr<bridge::Executor> executor() override { return linux_backend::make_main_loop_executor(); }
    std::unique_ptr<FileSystem> file_system() override { return posix::make_file_system(); }

    std::unique_ptr<KnownFolders> known_folders(Environment environment) override {
        return linux_backend::make_xdg_folders(std::move(environment));
    }

    std::unique_ptr<DataProtection> data_protection(ProtectionSettings settings) override {
        return linux_backend::make_data_protection(std::move(settings));
    }

    std::unique_ptr<FileDialogs> file_dialogs() override { return linux_backend::make_file_dialogs(main_view_); }
    std::unique_ptr<FileManager> file_manager() override { return linux_backend::make_file_manager(); }
    std::unique_ptr<Disk> disk() override { return posix::make_disk(); }
    std::unique_ptr<Programs> programs() override { return posix::make_programs(); }
    // The reference points into the shared view, so it is valid only while the backend or another
    // owner keeps that view alive.
    bridge::EventSink& events() override { return *main_view_; }

    std::unique_ptr<Notifications> notifications(const std::string& product_name, const std::string& app_id) override {
        // The weak pointer lets the callback outlive the view without prolonging its life.
        return linux_backend::make_desktop_notifications(
            {product_name, app_id}, [view = std::weak_ptr(main_view_)]() -> GtkWindow* {
                // Locked anew on every call; once the last owner has gone, the answer is a null
                // window.
                auto shared = view.lock();
                return shared ? shared->window() : nullptr;
            },
            *main_view_);
    }

    std::unique_ptr<Clipboard> clipboard(const std::string& app_id) override {
        return linux_backend::make_clipboard(linux_backend::clipboard_images_folder(app_id));
    }

    std::optional<std::filesystem::path> running_program() override {
        std::error_code error;
        // The kernel points this link at the executable itself, so a start through a symbolic link
        // still yields the target's path. Passing an error code turns a failed read into nullopt
        // instead of an exception.
        auto program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) return std::nullopt;
        return program;
    }

private:
    // Initialised before any factory can run, so those that use the view never receive a null
    // pointer, whatever order they are called in.
    linux_backend::SharedMainView main_view_ = std::make_shared<linux_backend::MainView>();
};

}  // namespace

std::unique_ptr<Backend> make_backend() { return std::make_unique<LinuxBackend>(); }

}  // namespace vantorel::platform
