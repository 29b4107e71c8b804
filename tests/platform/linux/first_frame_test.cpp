// The first frames of a window, under Xvfb: a window built as the host builds
// its windows, whose page has not drawn yet, shows the page's white canvas
// and not the theme's grey window ground. The page here never arrives, so
// every frame read is one drawn before it.

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/gobject.hpp"
#include "platform/linux/window_registry.hpp"

namespace vantorel::platform::linux_backend {
namespace {

using namespace std::chrono_literals;

constexpr char kStalledScheme[] = "stalled";

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Every request is held unanswered until the test ends.
void hold_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<std::vector<WebKitURISchemeRequest*>*>(data)->push_back(
        WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
}

gboolean count_draw(GtkWidget*, cairo_t*, gpointer data) {
    ++*static_cast<int*>(data);
    return FALSE;
}

class FirstFrame : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
        context_.reset(webkit_web_context_new());
        webkit_web_context_register_uri_scheme(context_.get(), kStalledScheme, &hold_request, &held_, nullptr);
        registry_ = std::make_unique<WindowRegistry>(context_.get(), false, nullptr, [] {});
    }
    void TearDown() override {
        registry_.reset();
        for (auto* request : held_) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "test over");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            g_object_unref(request);
        }
    }

    // The window labelled `label`, mapped and drawn at least once, its page still on its way.
    GtkWindow* open(const std::string& label, WebKitUserContentManager* content) {
        const WindowSpec spec{label, "index.html", "Vantorel", 320, 240, false, true, true};
        auto view = registry_->create(spec, std::string(kStalledScheme) + "://app/index.html", content);
        EXPECT_TRUE(view) << (view ? "" : view.error());
        if (!view) return nullptr;
        GtkWindow* window = registry_->find(label);
        int draws = 0;
        g_signal_connect_after(window, "draw", G_CALLBACK(&count_draw), &draws);
        EXPECT_TRUE(pump_until([&] { return draws > 0; })) << "the window was never drawn";
        pump_until([] { return false; }, 300ms);
        g_signal_handlers_disconnect_by_data(window, &draws);
        return window;
    }

    // The colours on screen inside the window, as the X server holds them.
    static std::vector<guint32> colours_of(GtkWindow* window) {
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
        const int width = gdk_window_get_width(surface);
        const int height = gdk_window_get_height(surface);
        GObjectPtr<GdkPixbuf> shot(gdk_pixbuf_get_from_window(surface, 0, 0, width, height));
        std::vector<guint32> found;
        if (!shot) return found;
        const int channels = gdk_pixbuf_get_n_channels(shot.get());
        const int stride = gdk_pixbuf_get_rowstride(shot.get());
        const guchar* pixels = gdk_pixbuf_read_pixels(shot.get());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const guchar* p = pixels + y * stride + x * channels;
                const guint32 rgb = (guint32{p[0]} << 16) | (guint32{p[1]} << 8) | p[2];
                if (std::find(found.begin(), found.end(), rgb) == found.end()) found.push_back(rgb);
            }
        }
        return found;
    }

    GObjectPtr<WebKitWebContext> context_;
    std::vector<WebKitURISchemeRequest*> held_;
    std::unique_ptr<WindowRegistry> registry_;
};

TEST_F(FirstFrame, TheMainWindowIsWhiteBeforeItsPageDraws) {
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    GtkWindow* window = open("main", content.get());
    ASSERT_NE(window, nullptr);
    const auto colours = colours_of(window);
    ASSERT_FALSE(colours.empty()) << "the window could not be read back";
    EXPECT_EQ(colours, std::vector<guint32>{0xffffff}) << "first colour seen: " << std::hex << colours.front();

    // The view itself is white too, for when it draws before the page does.
    GdkRGBA background{};
    webkit_web_view_get_background_color(registry_->view("main"), &background);
    const GCharPtr text(gdk_rgba_to_string(&background));
    EXPECT_STREQ(text.get(), "rgb(255,255,255)");
}

TEST_F(FirstFrame, ASecondaryWindowIsWhiteBeforeItsPageDraws) {
    GtkWindow* window = open("payment", nullptr);
    ASSERT_NE(window, nullptr);
    const auto colours = colours_of(window);
    ASSERT_FALSE(colours.empty()) << "the window could not be read back";
    EXPECT_EQ(colours, std::vector<guint32>{0xffffff}) << "first colour seen: " << std::hex << colours.front();
}

}  // namespace
}  // namespace vantorel::platform::linux_backend
