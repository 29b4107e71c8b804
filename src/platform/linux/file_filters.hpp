#pragma once
// A dialog filter as GTK sees it, matching its patterns without regard to
// the letter case of ASCII letters ("*.png" matches "PHOTO.PNG").

#include <gtk/gtk.h>

#include "platform/dialogs.hpp"
#include "platform/linux/gobject.hpp"

namespace vantorel::platform::linux_backend {

GObjectPtr<GtkFileFilter> make_gtk_filter(const FileFilter& filter);

}  // namespace vantorel::platform::linux_backend
