#include "relay/proxy.hpp"

#include <cstdlib>

namespace vantorel::relay {
namespace {

std::string first_set(const EnvironmentLookup& environment, std::string_view upper,
                      std::string_view lower) {
    for (const auto name : {upper, lower}) {
        if (auto value = environment(name); value && !value->empty()) return *value;
    }
    return {};
}

}  // namespace

EnvironmentLookup process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        // getenv is safe from worker threads as long as nobody writes the
        // environment, which the host never does after start-up.
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

ProxyChoice proxy_for(std::string_view scheme, const EnvironmentLookup& environment) {
    std::string proxy = scheme == "https" ? first_set(environment, "HTTPS_PROXY", "https_proxy")
                                          : first_set(environment, "HTTP_PROXY", "http_proxy");
    if (proxy.empty()) proxy = first_set(environment, "ALL_PROXY", "all_proxy");
    if (proxy.empty()) return {};
    return {std::move(proxy), first_set(environment, "NO_PROXY", "no_proxy")};
}

}  // namespace vantorel::relay
