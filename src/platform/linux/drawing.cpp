#include "platform/linux/drawing.hpp"

#include <glib.h>

namespace vantorel::platform::linux_backend {

StartupVariables::~StartupVariables() {
    for (const auto& name : set_) g_unsetenv(name.c_str());
}

void StartupVariables::set_unless_chosen(const char* name, const char* value) {
    if (g_getenv(name) != nullptr) return;
    g_setenv(name, value, FALSE);
    set_.emplace_back(name);
}

void draw_without_gl(StartupVariables& variables) {
    variables.set_unless_chosen("GDK_GL", "disable");
    // Also what keeps the window from staying blank with NVIDIA's proprietary
    // driver, whose DMA-BUF buffers that renderer cannot show.
    variables.set_unless_chosen("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
}

}  // namespace vantorel::platform::linux_backend
