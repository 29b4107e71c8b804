#pragma once
// Programs run with posix_spawn(3), their output read through a pipe.

#include <memory>

#include "platform/programs.hpp"

namespace vantorel::platform::posix {

std::unique_ptr<Programs> make_programs();

}  // namespace vantorel::platform::posix
