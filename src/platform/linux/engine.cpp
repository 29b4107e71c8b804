#include "platform/linux/engine.hpp"

#ifdef VANTOREL_STARTUP_BENCH
#include <cstdio>
#include <cstdlib>
#include <string_view>
#endif

namespace vantorel::platform::linux_backend {
namespace {

// The document's heap, decoded images and layers stay well under this; past
// the conservative share the web process drops what it can rebuild (caches,
// unused decoded images), past the strict share it collects at once.
constexpr guint kMemoryLimitMiB = 512;
constexpr double kConservativeShare = 0.25;
constexpr double kStrictShare = 0.5;
// Checked often enough to matter within a start-up, still cheap: one read of
// the process's own footprint.
constexpr double kPollSeconds = 2.0;

#ifdef VANTOREL_STARTUP_BENCH
// The start-up benchmark measures each of these steps on its own.
bool bench_skips(std::string_view step) {
    const char* skip = std::getenv("VANTOREL_BENCH_SKIP");
    return skip != nullptr && std::string_view(skip).find(step) != std::string_view::npos;
}
#else
constexpr bool bench_skips(const char*) { return false; }
#endif

}  // namespace

MemoryPressurePtr one_document_memory_pressure() {
    MemoryPressurePtr settings(webkit_memory_pressure_settings_new());
    webkit_memory_pressure_settings_set_memory_limit(settings.get(), kMemoryLimitMiB);
    // Thresholds are set strict first: each setter refuses a value that would
    // cross the other one.
    webkit_memory_pressure_settings_set_strict_threshold(settings.get(), kStrictShare);
    webkit_memory_pressure_settings_set_conservative_threshold(settings.get(), kConservativeShare);
    webkit_memory_pressure_settings_set_kill_threshold(settings.get(), 0);
    webkit_memory_pressure_settings_set_poll_interval(settings.get(), kPollSeconds);
#ifdef VANTOREL_STARTUP_BENCH
    // Other values to measure: "limit conservative strict poll".
    if (const char* values = std::getenv("VANTOREL_BENCH_PRESSURE"); values != nullptr) {
        unsigned limit = 0;
        double conservative = 0, strict = 0, poll = 0;
        if (std::sscanf(values, "%u %lf %lf %lf", &limit, &conservative, &strict, &poll) == 4) {
            webkit_memory_pressure_settings_set_memory_limit(settings.get(), limit);
            webkit_memory_pressure_settings_set_strict_threshold(settings.get(), strict);
            webkit_memory_pressure_settings_set_conservative_threshold(settings.get(), conservative);
            webkit_memory_pressure_settings_set_poll_interval(settings.get(), poll);
        }
    }
#endif
    return settings;
}

GObjectPtr<WebKitWebContext> make_web_context(WebKitWebsiteDataManager* data_manager) {
    GObjectPtr<WebKitWebContext> context;
    if (bench_skips("pressure")) {
        context.reset(webkit_web_context_new_with_website_data_manager(data_manager));
    } else {
        const auto pressure = one_document_memory_pressure();
        // The network process reads its own copy when it starts, with the first load.
        webkit_website_data_manager_set_memory_pressure_settings(pressure.get());
        context.reset(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager,
                                                      "memory-pressure-settings", pressure.get(), nullptr)));
    }
    // One document for the life of the process: no large memory caches.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

void keep_to_own_document(WebKitSettings* settings) {
    // The document never navigates away and back, so a page kept for going
    // back would only hold memory.
    if (!bench_skips("pagecache")) webkit_settings_set_enable_page_cache(settings, FALSE);
    if (bench_skips("features")) return;
    // Its images and media are plain <img>, <video> and <audio> over blob:
    // addresses; it draws nothing with WebGL, makes no sound of its own, and
    // has no streams, calls, protected media or focus moved by arrow keys.
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_mediasource(settings, FALSE);
    webkit_settings_set_enable_media_capabilities(settings, FALSE);
    webkit_settings_set_enable_encrypted_media(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_webrtc(settings, FALSE);
    webkit_settings_set_enable_spatial_navigation(settings, FALSE);
}

}  // namespace vantorel::platform::linux_backend
