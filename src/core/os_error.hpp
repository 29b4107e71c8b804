#pragma once
// Operating-system failures cross the bridge as the system's own description
// followed by " (os error <code>)", e.g. "No such file or directory (os error 2)".

#include <string>
#include <system_error>

#include "core/result.hpp"

namespace vantorel {

// `code` is a code of the system's own error numbering.
std::string os_error_text(int code);
inline Failure os_failure(int code) { return Failure{os_error_text(code)}; }

// For portable code, which names conditions rather than numbers.
Failure os_failure(std::errc condition);

}  // namespace vantorel
