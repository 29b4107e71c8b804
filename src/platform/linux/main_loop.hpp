#pragma once
// Posting work to the GLib main loop from any thread.

#include <functional>

namespace vantorel::platform::linux_backend {

// Runs `job` once on the main loop, at default priority; the loop owns it until then.
void post_to_main_loop(std::function<void()> job);

}  // namespace vantorel::platform::linux_backend
