#pragma once
// The start-up benchmark's mark of the main window's first drawn frame. Does
// nothing outside the benchmark build.

#include <gtk/gtk.h>

namespace vantorel::platform::linux_backend {

// Once `window` is mapped and its frame clock has painted, writes
// "first-frame <milliseconds since the epoch>" on the error output. With
// VANTOREL_FRAME_SHOTS naming a folder, also saves the first frames as the X
// server holds them there, as frame-NNN.png, until the page has drawn.
void mark_first_frame(GtkWidget* window);

}  // namespace vantorel::platform::linux_backend
