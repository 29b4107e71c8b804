#pragma once
// The command bridge of the main window: the page script (a frozen global
// `__VANTOREL__` with `invoke` and `listen`) injected at document start, and
// the message channel that carries each call to the host and exactly one
// answer back. A message the shared policy does not accept (no launch key,
// another window, a document of another origin) gets no answer and reaches
// no command.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/reply.hpp"
#include "platform/linux/main_view.hpp"

namespace vantorel::platform::linux_backend {

using BridgeRouter =
    std::function<void(const std::string& command, const nlohmann::json& args, bridge::ReplySink reply)>;

struct BridgeEndpoint {
    BridgeRouter router;
    std::string own_origin;  // "app://localhost"
    SharedMainView main_view;
};

// `endpoint` must outlive `manager`. The script is injected only into the
// top frame of documents of `own_origin`.
void install_bridge(WebKitUserContentManager* manager, BridgeEndpoint* endpoint);

}  // namespace vantorel::platform::linux_backend
