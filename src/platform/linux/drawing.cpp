#include "platform/linux/drawing.hpp"

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace vantorel::platform::linux_backend {

StartupVariables::~StartupVariables() {
    for (const auto& name : set_) g_unsetenv(name.c_str());
}

void StartupVariables::set_unless_chosen(const char* name, const char* value) {
    if (g_getenv(name) != nullptr) return;
    g_setenv(name, value, FALSE);
    set_.emplace_back(name);
}

std::string render_node(const std::filesystem::path& folder) {
    std::vector<std::string> nodes;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("renderD")) nodes.push_back(it->path().string());
    }
    // renderD128 before renderD129, and before renderD1280 should there be that many.
    std::ranges::sort(nodes, [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return nodes.empty() ? (folder / "renderD128").string() : nodes.front();
}

void draw_without_gl(StartupVariables& variables) {
    variables.set_unless_chosen("GDK_GL", "disable");
    // Also what keeps the window from staying blank with NVIDIA's proprietary
    // driver, whose DMA-BUF buffers that renderer cannot show.
    variables.set_unless_chosen("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    // Unnamed, WebKit brings up EGL in this process as it starts the first web
    // process, only to ask which device that process should use; named, it
    // asks nothing. Nothing of ours opens the device, since no view composites.
    variables.set_unless_chosen("WEBKIT_WEB_RENDER_DEVICE_FILE", render_node("/dev/dri").c_str());
}

}  // namespace vantorel::platform::linux_backend
