/*
 * Reports paste shortcuts among the view's key presses to SeenPastes and returns FALSE so the key
 * press travels on.
 */
#include "platform/linux/pastes.hpp"

#include <gdk/gdkkeysyms.h>

namespace vantorel::platform::linux_backend {
namespace {

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    if (is_paste_shortcut(event->keyval, static_cast<GdkModifierType>(event->state))) {
        static_cast<SeenPastes*>(data)->saw_paste();
    }
    return FALSE;
}

}  // namespace

bool is_paste_shortcut(guint keyval, GdkModifierType state) {
    // Lock keys and mouse buttons are masked out so the comparisons below can be exact: Ctrl+V
    // with Caps Lock on leaves just GDK_CONTROL_MASK and counts, while Ctrl+Alt+V leaves two bits
    // and does not.
    const auto held = static_cast<GdkModifierType>(
        state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK));
    if (keyval == GDK_KEY_Insert || keyval == GDK_KEY_KP_Insert) return held == GDK_SHIFT_MASK;
    if (keyval == GDK_KEY_v || keyval == GDK_KEY_V) {
        return held == GDK_CONTROL_MASK || held == (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    }
    return false;
}

void note_pastes(WebKitWebView* view, SeenPastes& pastes) {
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), &pastes);
}

}  // namespace vantorel::platform::linux_backend
