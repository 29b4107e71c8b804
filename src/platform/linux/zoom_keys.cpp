/*
 * Turns Control key presses on a web view into zoom steps. The handler first removes the modifiers
 * that were used up in choosing the key, then matches what is left together with the key value. A
 * match goes to the zoom control, and the percentage it returns is set on the view.
 */
#include "platform/linux/zoom_keys.hpp"

#include <gdk/gdkkeysyms.h>

namespace vantorel::platform::linux_backend {
namespace {

// Caps Lock and Num Lock are not in this mask, so leaving them on does not stop a shortcut from
// matching.
constexpr auto kShortcutModifiers = static_cast<GdkModifierType>(
    GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK);

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    const auto step = zoom_shortcut(event->keyval, shortcut_modifiers(*event));
    // FALSE lets the press travel on to the view's own handling; TRUE below ends it here.
    if (!step) return FALSE;
    const int percent = static_cast<PageZoomControl*>(data)->apply(*step);
    webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(widget), zoom_level(percent));
    return TRUE;
}

}  // namespace

std::optional<ZoomStep> zoom_shortcut(guint keyval, GdkModifierType modifiers) {
    // An exact comparison, not a test for one bit: Control+Alt+"-" leaves two bits and is refused.
    if ((modifiers & kShortcutModifiers) != GDK_CONTROL_MASK) return std::nullopt;
    switch (keyval) {
        case GDK_KEY_equal:
        case GDK_KEY_plus:
        case GDK_KEY_KP_Add:
            return ZoomStep::in;
        case GDK_KEY_minus:
        case GDK_KEY_KP_Subtract:
            return ZoomStep::out;
        case GDK_KEY_0:
        case GDK_KEY_KP_0:
            return ZoomStep::reset;
        default:
            return std::nullopt;
    }
}

GdkModifierType shortcut_modifiers(const GdkEventKey& event) {
    // Shift+"=" arrives as "+" with Shift held, and the keypad's digits with
    // Shift held when Num Lock is off; the Shift that picked the key is not a
    // modifier of the shortcut.
    GdkModifierType consumed{};
    GdkDisplay* display = event.window != nullptr ? gdk_window_get_display(event.window) : gdk_display_get_default();
    if (display == nullptr) return static_cast<GdkModifierType>(event.state);
    GdkKeymap* keymap = gdk_keymap_get_for_display(display);
    if (!gdk_keymap_translate_keyboard_state(keymap, event.hardware_keycode, static_cast<GdkModifierType>(event.state),
                                             event.group, nullptr, nullptr, nullptr, &consumed)) {
        // When the key cannot be translated, no modifier counts as used up and the full state is
        // returned.
        consumed = GdkModifierType{};
    }
    // Where Shift makes the "+", Control+Shift arrives, Shift is consumed and Control alone
    // remains, which zoom_shortcut accepts.
    return static_cast<GdkModifierType>(event.state & ~consumed);
}

void zoom_with_keys(WebKitWebView* view, PageZoomControl& zoom) {
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), &zoom);
}

}  // namespace vantorel::platform::linux_backend
