#pragma once
// The GTK clipboard: a copied file list (text/uri-list, or the
// x-special/gnome-copied-files list file managers copy), else an image,
// asked for with GTK's asynchronous requests.

#include <filesystem>
#include <memory>

#include "platform/clipboard.hpp"

namespace vantorel::platform::linux_backend {

// The private folder under the user's runtime folder (the cache folder where
// the system has none): <runtime>/<app_id>/clipboard.
std::filesystem::path clipboard_images_folder(const std::string& app_id);

// On the main thread, with a display. Opening empties `images_folder` of an
// earlier run's files; when it cannot be made, images fail with its text.
std::unique_ptr<Clipboard> make_clipboard(const std::filesystem::path& images_folder);

}  // namespace vantorel::platform::linux_backend
