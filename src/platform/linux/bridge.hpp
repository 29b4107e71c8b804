#pragma once
// The command bridge of the main window: the page script (a frozen global
// `__VANTOREL__` with `invoke` and `listen`) injected at document start, and
// the message channel that carries each call to the host and exactly one
// answer back.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/reply.hpp"

namespace vantorel::platform::linux_backend {

using BridgeRouter =
    std::function<void(const std::string& command, const nlohmann::json& args, bridge::ReplySink reply)>;

// `router` must outlive `manager`. `allowed_origin` limits the injected script
// to documents of the application's own origin; `event_key` is the key its
// event delivery answers to.
void install_bridge(WebKitUserContentManager* manager, BridgeRouter* router, const std::string& allowed_origin,
                    const std::string& event_key);

}  // namespace vantorel::platform::linux_backend
