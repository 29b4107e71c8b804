#include <cstdlib>
#include <filesystem>

#include "platform/shell.hpp"

namespace vantorel::platform {

void apply_gpu_workarounds() {
    // The DMA-BUF renderer shows a blank window with the proprietary NVIDIA
    // driver; a user who set the variable either way has the last word.
    if (std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER") != nullptr) return;
    std::error_code ignored;
    if (std::filesystem::exists("/proc/driver/nvidia/version", ignored)) {
        setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    }
}

}  // namespace vantorel::platform
