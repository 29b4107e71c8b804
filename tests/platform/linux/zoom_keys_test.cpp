// Which key presses zoom the main window's page.

#include "platform/linux/zoom_keys.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <optional>

namespace vantorel::platform::linux_backend {
namespace {

TEST(ZoomShortcut, ControlWithThePlusMinusAndZeroKeysOnly) {
    const auto control = GDK_CONTROL_MASK;
    const struct {
        const char* name;
        guint keyval;
        int modifiers;  // those that did not pick the key value
        std::optional<ZoomStep> step;
    } cases[] = {
        {"Ctrl+=", GDK_KEY_equal, control, ZoomStep::in},
        {"Ctrl++ (Shift picked the +)", GDK_KEY_plus, control, ZoomStep::in},
        {"Ctrl and the keypad's +", GDK_KEY_KP_Add, control, ZoomStep::in},
        {"Ctrl+-", GDK_KEY_minus, control, ZoomStep::out},
        {"Ctrl and the keypad's -", GDK_KEY_KP_Subtract, control, ZoomStep::out},
        {"Ctrl+0", GDK_KEY_0, control, ZoomStep::reset},
        {"Ctrl and the keypad's 0", GDK_KEY_KP_0, control, ZoomStep::reset},
        {"Ctrl+= with Caps Lock and Num Lock", GDK_KEY_equal, control | GDK_LOCK_MASK | GDK_MOD2_MASK, ZoomStep::in},
        {"= alone", GDK_KEY_equal, 0, std::nullopt},
        {"- alone", GDK_KEY_minus, 0, std::nullopt},
        {"0 alone", GDK_KEY_0, 0, std::nullopt},
        {"Ctrl+Alt+=", GDK_KEY_equal, control | GDK_MOD1_MASK, std::nullopt},
        {"Super+Ctrl+-", GDK_KEY_minus, control | GDK_SUPER_MASK, std::nullopt},
        {"Ctrl+Shift+- held apart from the key", GDK_KEY_minus, control | GDK_SHIFT_MASK, std::nullopt},
        {"Ctrl+Shift+0 held apart from the key", GDK_KEY_0, control | GDK_SHIFT_MASK, std::nullopt},
        {"Ctrl+_", GDK_KEY_underscore, control, std::nullopt},
        {"Ctrl+)", GDK_KEY_parenright, control, std::nullopt},
        {"Ctrl+1", GDK_KEY_1, control, std::nullopt},
        {"Ctrl and the keypad's Insert", GDK_KEY_KP_Insert, control, std::nullopt},
        {"Ctrl+V", GDK_KEY_v, control, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zoom_shortcut(c.keyval, static_cast<GdkModifierType>(c.modifiers)), c.step) << c.name;
    }
}

}  // namespace
}  // namespace vantorel::platform::linux_backend
