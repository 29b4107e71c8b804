#pragma once
// Posting work to the GLib main loop from any thread.

#include <functional>
#include <memory>

#include "bridge/commands.hpp"

namespace vantorel::platform::linux_backend {

// Runs `job` once on the main loop, at default priority; the loop owns it until then.
void post_to_main_loop(std::function<void()> job);

// Background jobs each on a thread of their own; their answers come back
// through the main loop.
std::unique_ptr<bridge::Executor> make_main_loop_executor();

}  // namespace vantorel::platform::linux_backend
