// What the engine keeps for the main window's document, read back from the
// views the registry builds: what that document never uses is off, while a
// secondary window's page, which is not ours, keeps the engine's defaults.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/linux/engine.hpp"
#include "platform/linux/gobject.hpp"
#include "platform/linux/window_registry.hpp"

namespace vantorel::platform::linux_backend {
namespace {

struct Feature {
    const char* name;
    gboolean (*enabled)(WebKitSettings*);
    bool main_document;  // what the main window's document gets
};

// The images, <video> and <audio> of the pages play over blob: addresses:
// plain media stays, its streamed, protected and generated kinds do not.
const Feature kFeatures[] = {
    {"page cache", &webkit_settings_get_enable_page_cache, false},
    {"WebGL", &webkit_settings_get_enable_webgl, false},
    {"Web Audio", &webkit_settings_get_enable_webaudio, false},
    {"Media Source", &webkit_settings_get_enable_mediasource, false},
    {"media capabilities", &webkit_settings_get_enable_media_capabilities, false},
    {"encrypted media", &webkit_settings_get_enable_encrypted_media, false},
    {"media stream", &webkit_settings_get_enable_media_stream, false},
    {"WebRTC", &webkit_settings_get_enable_webrtc, false},
    {"spatial navigation", &webkit_settings_get_enable_spatial_navigation, false},
    {"media", &webkit_settings_get_enable_media, true},
    {"JavaScript", &webkit_settings_get_enable_javascript, true},
};

class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
        GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
        context_ = make_web_context(data.get());
        registry_ = std::make_unique<WindowRegistry>(context_.get(), false, nullptr, [] {});
    }
    void TearDown() override { registry_.reset(); }

    WebKitSettings* settings_of(const std::string& label, WebKitUserContentManager* content) {
        const WindowSpec spec{label, "about:blank", "Vantorel", 320, 240, false, true, false};
        auto view = registry_->create(spec, "about:blank", content);
        EXPECT_TRUE(view) << (view ? "" : view.error());
        return view ? webkit_web_view_get_settings(view.value()) : nullptr;
    }

    GObjectPtr<WebKitWebContext> context_;
    std::unique_ptr<WindowRegistry> registry_;
};

TEST_F(Engine, TheMainDocumentGetsOnlyWhatItUses) {
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    WebKitSettings* settings = settings_of("main", content.get());
    ASSERT_NE(settings, nullptr);
    for (const auto& feature : kFeatures) {
        EXPECT_EQ(feature.enabled(settings) != FALSE, feature.main_document) << feature.name;
    }
    EXPECT_EQ(webkit_web_context_get_cache_model(context_.get()), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

TEST_F(Engine, ASecondaryWindowKeepsTheEngineDefaults) {
    WebKitSettings* settings = settings_of("payment", nullptr);
    ASSERT_NE(settings, nullptr);
    GObjectPtr<WebKitSettings> defaults(webkit_settings_new());
    for (const auto& feature : kFeatures) {
        EXPECT_EQ(feature.enabled(settings), feature.enabled(defaults.get())) << feature.name;
    }
}

}  // namespace
}  // namespace vantorel::platform::linux_backend
