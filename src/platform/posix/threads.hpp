#pragma once
// Threads whose stack size is chosen by the program.

#include <cstddef>
#include <functional>

#include "core/result.hpp"

namespace vantorel::platform::posix {

// Runs `job` on a new thread with the given stack size and waits for it; an
// exception thrown by `job` is rethrown here.
Result<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& job);

}  // namespace vantorel::platform::posix
