#pragma once
// Reading environment variables through a function, so that code which
// depends on them can be given a fixed environment in tests.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

// One variable's value; nullopt when it is not set.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment. Safe from any thread as long as nothing writes
// the environment, which the host never does once threads run.
Environment process_environment();

}  // namespace vantorel
