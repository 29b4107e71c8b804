/*
 * Passes a window URL through unchanged if the policy admits it, else fails naming it.
 */
#include "platform/windows.hpp"

#include "platform/policy.hpp"

namespace vantorel::platform {

Result<std::string> window_address(const std::string& url) {
    if (secondary_window_may_load(url)) return url;
    return Failure{"unsupported window URL: " + url};
}

}  // namespace vantorel::platform
