// The UI process keeps GL out: under Xvfb, with Mesa's software driver
// installed, opening the display and starting a web view's page load neither
// loads GLX nor starts the driver's rendering threads, and the variables that
// kept them out leave the environment afterwards unless the user set them.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/drawing.hpp"
#include "platform/linux/gobject.hpp"

namespace vantorel::platform::linux_backend {
namespace {

using namespace std::chrono_literals;

constexpr char kGdkGl[] = "GDK_GL";
constexpr char kDmaBuf[] = "WEBKIT_DISABLE_DMABUF_RENDERER";

bool maps_library(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos) return true;
    return false;
}

std::optional<std::string> thread_named(const std::string& prefix) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with(prefix)) return name;
    }
    return std::nullopt;
}

std::optional<std::string> variable(const char* name) {
    const gchar* value = g_getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Runs first: GTK opens the display once per process.
TEST(Drawing, TheDisplayAndTheFirstPageLoadNoGl) {
    g_unsetenv(kGdkGl);
    g_unsetenv(kDmaBuf);
    {
        StartupVariables variables;
        draw_without_gl(variables);
        if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
        EXPECT_FALSE(maps_library("libGLX_mesa")) << "GDK probed GLX as it opened the display";

        GObjectPtr<WebKitWebContext> context(webkit_web_context_new());
        GtkWidget* view = webkit_web_view_new_with_context(context.get());
        g_object_ref_sink(view);
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<p>page</p>", nullptr);
        const auto end = std::chrono::steady_clock::now() + 2s;
        while (std::chrono::steady_clock::now() < end) {
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(thread_named("llvmpipe"), std::nullopt) << "WebKit started a GL renderer";
        g_object_unref(view);
    }
    EXPECT_EQ(variable(kGdkGl), std::nullopt);
    EXPECT_EQ(variable(kDmaBuf), std::nullopt);
}

TEST(Drawing, AVariableTheUserSetStandsAndStays) {
    struct Case {
        const char* gdk_gl;
        const char* dma_buf;
    };
    for (const Case& chosen : {Case{"gles", nullptr}, Case{nullptr, "0"}, Case{"always", "1"}}) {
        SCOPED_TRACE(std::string(chosen.gdk_gl ? chosen.gdk_gl : "-") + " " + (chosen.dma_buf ? chosen.dma_buf : "-"));
        const auto apply = [](const char* name, const char* value) {
            if (value != nullptr) g_setenv(name, value, TRUE);
            else g_unsetenv(name);
        };
        apply(kGdkGl, chosen.gdk_gl);
        apply(kDmaBuf, chosen.dma_buf);
        const auto expected = [](const char* user, const char* ours) {
            return std::optional<std::string>(user != nullptr ? user : ours);
        };
        {
            StartupVariables variables;
            draw_without_gl(variables);
            EXPECT_EQ(variable(kGdkGl), expected(chosen.gdk_gl, "disable"));
            EXPECT_EQ(variable(kDmaBuf), expected(chosen.dma_buf, "1"));
        }
        const auto after = [](const char* user) {
            return user != nullptr ? std::optional<std::string>(user) : std::nullopt;
        };
        EXPECT_EQ(variable(kGdkGl), after(chosen.gdk_gl));
        EXPECT_EQ(variable(kDmaBuf), after(chosen.dma_buf));
    }
    g_unsetenv(kGdkGl);
    g_unsetenv(kDmaBuf);
}

}  // namespace
}  // namespace vantorel::platform::linux_backend
