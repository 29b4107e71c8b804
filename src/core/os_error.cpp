/*
 * Builds failure texts from system error codes or portable conditions, pairing the message with
 * the number in one format.
 */
#include "core/os_error.hpp"

namespace vantorel {

std::string os_error_text(int code) {
    return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

Failure os_failure(std::errc condition) {
    const auto code = std::make_error_code(condition);
    return Failure{code.message() + " (os error " + std::to_string(code.value()) + ")"};
}

}  // namespace vantorel
