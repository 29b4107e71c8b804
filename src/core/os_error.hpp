#pragma once
// Operating-system failures cross the bridge as the system's own description
// followed by " (os error <code>)", e.g. "No such file or directory (os error 2)".

#include <string>

#include "core/result.hpp"

namespace vantorel {

std::string os_error_text(int code);
inline Failure os_failure(int code) { return Failure{os_error_text(code)}; }

}  // namespace vantorel
