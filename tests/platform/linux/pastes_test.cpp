// Which key presses in the main window count as the user's paste.

#include "platform/linux/pastes.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

namespace vantorel::platform::linux_backend {
namespace {

// Puts a table of key values with modifier masks through is_paste_shortcut, so a new combination
// needs only a new row.
TEST(PasteShortcut, CtrlVAndShiftInsertOnly) {
    const auto control = GDK_CONTROL_MASK;
    const auto shift = GDK_SHIFT_MASK;
    const struct {
        const char* name;
        guint keyval;
        // An int, because or-ing the modifier masks gives a plain integer in C++; the call below
        // casts it back to the enum.
        int state;
        bool paste;
    } cases[] = {
        {"Ctrl+V", GDK_KEY_v, control, true},
        {"Ctrl+V with Caps Lock", GDK_KEY_V, control | GDK_LOCK_MASK, true},
        {"Ctrl+Shift+V", GDK_KEY_V, control | shift, true},
        {"Shift+Insert", GDK_KEY_Insert, shift, true},
        {"Shift+Insert on the keypad", GDK_KEY_KP_Insert, shift | GDK_MOD2_MASK, true},
        {"V alone", GDK_KEY_v, 0, false},
        {"Shift+V", GDK_KEY_V, shift, false},
        {"Ctrl+Alt+V", GDK_KEY_v, control | GDK_MOD1_MASK, false},
        {"Super+Ctrl+V", GDK_KEY_v, control | GDK_SUPER_MASK, false},
        {"Insert alone", GDK_KEY_Insert, 0, false},
        {"Ctrl+Insert (copy)", GDK_KEY_Insert, control, false},
        {"Ctrl+C", GDK_KEY_c, control, false},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the row's name in the message
    // tells which one failed.
    for (const auto& c : cases) {
        EXPECT_EQ(is_paste_shortcut(c.keyval, static_cast<GdkModifierType>(c.state)), c.paste) << c.name;
    }
}

}  // namespace
}  // namespace vantorel::platform::linux_backend
