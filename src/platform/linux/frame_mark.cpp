/*
 * In a start-up benchmark build, prints when a window painted its first frame and can save its
 * early frames as pictures; in other builds it does nothing. mark_first_frame hangs a FrameMark on
 * the window and waits for it to map, on_map then listens to the window's frame clock, and
 * after_paint does the work until it disconnects itself. The call must come before the window
 * maps, or nothing is recorded.
 */
#include "platform/linux/frame_mark.hpp"

#ifdef VANTOREL_STARTUP_BENCH
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/linux/gobject.hpp"
#endif

namespace vantorel::platform::linux_backend {

#ifdef VANTOREL_STARTUP_BENCH
namespace {

// Enough frames to reach the page's first paint under the benchmark.
constexpr int kMaxShots = 240;
constexpr char kMarkKey[] = "vantorel-frame-mark";

struct FrameMark {
    GtkWidget* window = nullptr;
    bool marked = false;
    int shots = 0;
    std::string folder;
};

void save_shot(FrameMark& mark) {
    GdkWindow* surface = gtk_widget_get_window(mark.window);
    if (surface == nullptr) return;
    GObjectPtr<GdkPixbuf> shot(gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface),
                                                          gdk_window_get_height(surface)));
    if (!shot) return;
    char name[32];
    // The count runs from 0 to 239, giving frame-000.png to frame-239.png.
    std::snprintf(name, sizeof name, "/frame-%03d.png", mark.shots);
    gdk_pixbuf_save(shot.get(), (mark.folder + name).c_str(), "png", nullptr, nullptr);
}

void after_paint(GdkFrameClock* clock, GtkWidget* window) {
    auto* mark = static_cast<FrameMark*>(g_object_get_data(G_OBJECT(window), kMarkKey));
    if (mark == nullptr) return;
    if (!mark->marked) {
        mark->marked = true;
        // Microseconds divided to milliseconds of wall-clock time, which can be compared with a
        // time taken outside this process.
        std::fprintf(stderr, "first-frame %lld\n", static_cast<long long>(g_get_real_time() / 1000));
        std::fflush(stderr);
    }
    if (!mark->folder.empty() && mark->shots < kMaxShots) {
        save_shot(*mark);
        // Counted even when no picture could be taken, so the listening ends after 240 frames at
        // the latest.
        ++mark->shots;
    }
    // Without a folder the first frame is enough.
    if (mark->folder.empty() || mark->shots >= kMaxShots) {
        g_signal_handlers_disconnect_by_data(clock, window);
    }
}

void on_map(GtkWidget* window, gpointer) {
    // Only the first map counts; a later one would connect after_paint a second time.
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(&on_map), nullptr);
    // Disconnected with the window, whichever of the two goes first.
    GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
    if (clock != nullptr) g_signal_connect_object(clock, "after-paint", G_CALLBACK(&after_paint), window, G_CONNECT_AFTER);
}

void free_mark(gpointer mark) { std::unique_ptr<FrameMark>(static_cast<FrameMark*>(mark)); }

}  // namespace

void mark_first_frame(GtkWidget* window) {
    auto mark = std::make_unique<FrameMark>();
    mark->window = window;
    if (const char* folder = std::getenv("VANTOREL_FRAME_SHOTS"); folder != nullptr) mark->folder = folder;
    // The window owns the mark from here and frees it through free_mark, so the mark's plain
    // pointer back to the window needs no reference.
    g_object_set_data_full(G_OBJECT(window), kMarkKey, mark.release(), &free_mark);
    g_signal_connect(window, "map", G_CALLBACK(&on_map), nullptr);
}
#else
void mark_first_frame(GtkWidget*) {}
#endif

}  // namespace vantorel::platform::linux_backend
