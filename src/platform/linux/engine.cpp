#include "platform/linux/engine.hpp"

#ifdef VANTOREL_STARTUP_BENCH
#include <cstdlib>
#include <string_view>
#endif

namespace vantorel::platform::linux_backend {
namespace {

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

void carry_messages_without_jit() {
    // This process runs no script: its engine only turns the page's messages
    // into text and the replies back into values. Compiled code and the
    // compilers would only take memory here; the page's own process, which
    // runs the front end, keeps every tier.
    jsc_options_set_boolean(JSC_OPTIONS_USE_JIT, FALSE);
}

GObjectPtr<WebKitWebContext> make_web_context(WebKitWebsiteDataManager* data_manager) {
    // Memory-pressure settings sized for one document (a lower limit, earlier
    // thresholds) measured no smaller at start-up until the web process was
    // kept purging all the time, so the engine's own stay.
    GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data_manager));
    // One document for the life of the process: no large memory caches.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

void keep_to_own_document(WebKitSettings* settings) {
    // The document never navigates away and back, so a page kept for going
    // back would only hold memory. The cache model keeps none already; this
    // says so where a change of cache model would not undo it.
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
