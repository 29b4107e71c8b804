// The UI process keeps GL out: under Xvfb, with Mesa's software driver
// installed, opening the display and starting a web view's page load load
// neither GLX nor EGL and start none of the driver's threads, and the variables that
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
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/linux/drawing.hpp"
#include "platform/linux/gobject.hpp"

namespace vantorel::platform::linux_backend {
namespace {

using namespace std::chrono_literals;

constexpr char kGdkGl[] = "GDK_GL";
constexpr char kDmaBuf[] = "WEBKIT_DISABLE_DMABUF_RENDERER";
constexpr char kRenderDevice[] = "WEBKIT_WEB_RENDER_DEVICE_FILE";

// Matches a substring anywhere in a line of the process's own memory map, so a versioned file name
// counts too. The map is read afresh on each call and shows what is loaded at that moment.
bool maps_library(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos) return true;
    return false;
}

// Each thread has a folder under /proc/self/task whose comm file holds its name. The kernel cuts
// names to 15 characters, so a longer prefix would never match. The full name is returned so that
// a failed expectation prints it.
std::optional<std::string> thread_named(const std::string& prefix) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with(prefix)) return name;
    }
    return std::nullopt;
}

// Keeps unset (nullopt) apart from set but empty, and copies the value because a later change to
// the environment may invalidate GLib's pointer.
std::optional<std::string> variable(const char* name) {
    const gchar* value = g_getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Runs first: GTK opens the display once per process.
TEST(Drawing, TheDisplayAndTheFirstPageLoadNoGl) {
    // A value inherited from the shell would count as the user's and stay, so the checks after the
    // block need all three gone first.
    g_unsetenv(kGdkGl);
    g_unsetenv(kDmaBuf);
    g_unsetenv(kRenderDevice);
    // Context and view are declared outside the block because the page must go on loading after
    // the variables are gone.
    GObjectPtr<WebKitWebContext> context;
    GtkWidget* view = nullptr;
    {
        // Held as the host holds them: until the first page has been asked for.
        StartupVariables variables;
        // Has to precede gtk_init_check, since GDK reads its variable while opening the display.
        draw_without_gl(variables);
        if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
        EXPECT_FALSE(maps_library("libGLX_mesa")) << "GDK probed GLX as it opened the display";

        context.reset(webkit_web_context_new());
        view = webkit_web_view_new_with_context(context.get());
        // A new widget has a floating reference; sinking it makes the test an owner, which the
        // unref at the end balances.
        g_object_ref_sink(view);
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<p>page</p>", nullptr);
    }
    EXPECT_EQ(variable(kGdkGl), std::nullopt);
    EXPECT_EQ(variable(kDmaBuf), std::nullopt);
    EXPECT_EQ(variable(kRenderDevice), std::nullopt);

    // Something that must not happen gives no event to wait for, so the loop runs its full two
    // seconds, giving the load time to start a renderer.
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < end) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(thread_named("llvmpipe"), std::nullopt) << "WebKit started a GL renderer";
    EXPECT_FALSE(maps_library("libEGL_mesa")) << "WebKit brought up EGL to find a render device";
    g_object_unref(view);
}

// By text renderD1280 sorts before renderD129, by number 129 comes first. With no render node at
// all, as with card0 alone, the answer is still renderD128, though no such file exists.
TEST(Drawing, TheRenderDeviceIsTheFirstNodeByNumber) {
    struct Case {
        std::vector<std::string> files;
        std::string expected;
    };
    const std::vector<Case> cases{
        {{}, "renderD128"},
        {{"card0", "renderD129", "renderD128"}, "renderD128"},
        {{"card1", "renderD1280", "renderD129"}, "renderD129"},
        {{"card0"}, "renderD128"},
    };
    const auto base = std::filesystem::temp_directory_path() / ("drawing-test-" + std::to_string(::getpid()));
    for (const auto& each : cases) {
        // Nodes left from the previous case would otherwise take part in the choice.
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base);
        for (const auto& file : each.files) std::ofstream(base / file).put('\n');
        EXPECT_EQ(render_node(base), (base / each.expected).string());
    }
    std::filesystem::remove_all(base);
    EXPECT_EQ(render_node(base), (base / "renderD128").string()) << "a missing folder";
}

TEST(Drawing, AVariableTheUserSetStandsAndStays) {
    // Asked of the real folder, so the expectation holds with or without a graphics device.
    const std::string device = render_node("/dev/dri");
    const std::vector<std::pair<const char*, std::string>> ours{
        {kGdkGl, "disable"}, {kDmaBuf, "1"}, {kRenderDevice, device}};
    // Each row: what the user set for each variable, in the order above (null: nothing).
    const std::vector<std::vector<const char*>> rows{
        {"gles", nullptr, nullptr}, {nullptr, "0", nullptr}, {nullptr, nullptr, "/dev/dri/renderD129"},
        {"always", "1", "/dev/dri/renderD130"}};
    for (const auto& chosen : rows) {
        for (std::size_t i = 0; i < ours.size(); ++i) {
            if (chosen[i] != nullptr) g_setenv(ours[i].first, chosen[i], TRUE);
            else g_unsetenv(ours[i].first);
        }
        const auto users = [&](std::size_t i) {
            return chosen[i] != nullptr ? std::optional<std::string>(chosen[i]) : std::nullopt;
        };
        {
            // For the first row the block sees gles, 1 and the device, and afterwards only gles
            // remains. In the last row the user's "1" equals our own value and must still stay.
            StartupVariables variables;
            draw_without_gl(variables);
            for (std::size_t i = 0; i < ours.size(); ++i)
                EXPECT_EQ(variable(ours[i].first), users(i).value_or(ours[i].second)) << ours[i].first;
        }
        for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(variable(ours[i].first), users(i)) << ours[i].first;
    }
    for (const auto& [name, value] : ours) g_unsetenv(name);
}

}  // namespace
}  // namespace vantorel::platform::linux_backend
