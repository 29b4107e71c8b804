#include "platform/windows.hpp"

#include "platform/navigation.hpp"

namespace vantorel::platform {

Result<std::string> window_address(const std::string& url, std::string_view app_origin) {
    if (is_web_uri(url)) return url;
    if (url.find(':') != std::string::npos) return Failure{"unsupported window URL: " + url};
    return std::string(app_origin) + (url.starts_with('/') ? "" : "/") + url;
}

}  // namespace vantorel::platform
