#pragma once
// The zoom shortcuts of the main window, taken by the host before the page
// sees the key press.

#include <gdk/gdk.h>
#include <webkit2/webkit2.h>

#include <optional>

#include "platform/shell.hpp"

namespace vantorel::platform::linux_backend {

// Control with "=" or "+" (either on the main keyboard or the keypad), "-"
// (either) or "0" (either). `modifiers` are those held beyond what it took
// to type the key, so Shift is allowed where it makes the "+" and nowhere
// else; Alt, Super or Shift added to them make another shortcut.
std::optional<ZoomStep> zoom_shortcut(guint keyval, GdkModifierType modifiers);

// The modifiers of `event` that did not go into choosing its key value.
GdkModifierType shortcut_modifiers(const GdkEventKey& event);

// The shortcuts zoom `view` through `zoom`, which must outlive the view; a
// press they take never reaches the page.
void zoom_with_keys(WebKitWebView* view, PageZoomControl& zoom);

// WebKit's zoom level for a percentage of the normal size.
inline double zoom_level(int percent) { return percent / 100.0; }

}  // namespace vantorel::platform::linux_backend
