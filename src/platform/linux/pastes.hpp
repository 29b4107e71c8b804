#pragma once
// Notes the pastes the user makes in the main window: the paste shortcut
// pressed while the window has the keyboard.

#include <gdk/gdk.h>
#include <webkit2/webkit2.h>

#include "platform/clipboard.hpp"

namespace vantorel::platform::linux_backend {

// Ctrl+V (with or without Shift) and Shift+Insert; Alt or Super with them
// make another shortcut.
bool is_paste_shortcut(guint keyval, GdkModifierType state);

// `pastes` must outlive the view. The key press still reaches the page.
void note_pastes(WebKitWebView* view, SeenPastes& pastes);

}  // namespace vantorel::platform::linux_backend
