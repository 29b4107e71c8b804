// The zoom shortcuts on a real web view, under Xvfb: presses made of the
// keyboard's own keys and modifiers, translated by the display's keymap as a
// keyboard's are, zoom the view, and none that zooms goes on to the page.

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/zoom_keys.hpp"

namespace vantorel::platform::linux_backend {
namespace {

// Moves by a quarter and records each step; the ladder itself is tested elsewhere.
class RecordingZoom final : public PageZoomControl {
public:
    std::vector<ZoomStep> steps;
    int percent() const override { return percent_; }
    int apply(ZoomStep step) override {
        steps.push_back(step);
        percent_ = step == ZoomStep::in ? percent_ + 25 : step == ZoomStep::out ? percent_ - 25 : 100;
        return percent_;
    }

private:
    int percent_ = 100;
};

// Stands in for the page: it sees what the shortcuts let through, and keeps
// it from WebKit, which has no page to give it to.
gboolean record_passed(GtkWidget*, GdkEventKey* event, gpointer data) {
    static_cast<std::vector<guint>*>(data)->push_back(event->keyval);
    return TRUE;
}

class ZoomWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        zoom_with_keys(view_, zoom_);
        g_signal_connect(view_, "key-press-event", G_CALLBACK(record_passed), &passed_);
        gtk_widget_show_all(window_);
        keymap_ = gdk_keymap_get_for_display(gtk_widget_get_display(window_));
    }
    void TearDown() override {
        if (window_ != nullptr) gtk_widget_destroy(window_);
    }

    // The key that types `keysym` without modifiers; 0 when the keymap has none.
    guint16 key_of(guint keysym) const {
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        guint16 found = 0;
        if (gdk_keymap_get_entries_for_keyval(keymap_, keysym, &keys, &count)) {
            for (gint i = 0; i < count && found == 0; ++i) {
                if (keys[i].group == 0 && keys[i].level == 0) found = static_cast<guint16>(keys[i].keycode);
            }
            g_free(keys);
        }
        return found;
    }

    // Presses `key` with `modifiers` held; answers the key value the keymap gave it.
    guint press(guint16 key, int modifiers) {
        guint keyval = 0;
        gdk_keymap_translate_keyboard_state(keymap_, key, static_cast<GdkModifierType>(modifiers), 0, &keyval,
                                            nullptr, nullptr, nullptr);
        GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view_))));
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = static_cast<guint>(modifiers);
        event->key.keyval = keyval;
        event->key.hardware_keycode = key;
        event->key.group = 0;
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
        gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
        gtk_widget_event(GTK_WIDGET(view_), event);
        gdk_event_free(event);
        return keyval;
    }

    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GdkKeymap* keymap_ = nullptr;
    RecordingZoom zoom_;
    std::vector<guint> passed_;
};

TEST_F(ZoomWindow, ShortcutsZoomTheViewAndStopThere) {
    const int control = GDK_CONTROL_MASK;
    const int shift = GDK_SHIFT_MASK;
    const struct {
        const char* name;
        guint key;  // named by what it types alone
        int modifiers;
        std::optional<ZoomStep> step;
    } cases[] = {
        {"Ctrl+=", GDK_KEY_equal, control, ZoomStep::in},
        {"Ctrl+Shift+= (types +)", GDK_KEY_equal, control | shift, ZoomStep::in},
        {"Ctrl and the keypad's +", GDK_KEY_KP_Add, control, ZoomStep::in},
        {"Ctrl+-", GDK_KEY_minus, control, ZoomStep::out},
        {"Ctrl and the keypad's -", GDK_KEY_KP_Subtract, control, ZoomStep::out},
        {"Ctrl+0", GDK_KEY_0, control, ZoomStep::reset},
        {"Ctrl+0 with Num Lock", GDK_KEY_0, control | GDK_MOD2_MASK, ZoomStep::reset},
        {"Ctrl+Shift+0 (types ))", GDK_KEY_0, control | shift, std::nullopt},
        {"Ctrl+Shift+- (types _)", GDK_KEY_minus, control | shift, std::nullopt},
        {"Ctrl+Alt+=", GDK_KEY_equal, control | GDK_MOD1_MASK, std::nullopt},
        {"=", GDK_KEY_equal, 0, std::nullopt},
        {"Ctrl+9", GDK_KEY_9, control, std::nullopt},
    };
    for (const auto& c : cases) {
        const guint16 key = key_of(c.key);
        ASSERT_NE(key, 0) << c.name << ": the display's keymap has no such key";
        const auto steps_before = zoom_.steps.size();
        const auto passed_before = passed_.size();
        const guint keyval = press(key, c.modifiers);
        if (c.step) {
            ASSERT_EQ(zoom_.steps.size(), steps_before + 1) << c.name;
            EXPECT_EQ(zoom_.steps.back(), *c.step) << c.name;
            EXPECT_EQ(passed_.size(), passed_before) << c.name << " reached the page";
        } else {
            EXPECT_EQ(zoom_.steps.size(), steps_before) << c.name;
            ASSERT_EQ(passed_.size(), passed_before + 1) << c.name << " did not reach the page";
            EXPECT_EQ(passed_.back(), keyval) << c.name;
        }
        EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view_), zoom_.percent() / 100.0) << c.name;
    }
}

TEST_F(ZoomWindow, TheKeypadZeroResetsOnlyWhileNumLockMakesItOne) {
    const guint16 key = key_of(GDK_KEY_KP_Insert);
    ASSERT_NE(key, 0) << "the display's keymap has no keypad";
    press(key_of(GDK_KEY_equal), GDK_CONTROL_MASK);
    ASSERT_EQ(zoom_.percent(), 125);

    // Without Num Lock the key is the keypad's Insert, which is no shortcut here.
    EXPECT_EQ(press(key, GDK_CONTROL_MASK), GDK_KEY_KP_Insert);
    EXPECT_EQ(zoom_.percent(), 125);
    ASSERT_EQ(passed_.size(), 1u);

    EXPECT_EQ(press(key, GDK_CONTROL_MASK | GDK_MOD2_MASK), GDK_KEY_KP_0);
    EXPECT_EQ(zoom_.percent(), 100);
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view_), 1.0);
    EXPECT_EQ(passed_.size(), 1u);
}

}  // namespace
}  // namespace vantorel::platform::linux_backend
