#pragma once
// Desktop notifications through the desktop's own notification service.
// Showing one never waits on the service and never fails: a desktop without
// one simply shows nothing. A notification shown again under the same id
// replaces the earlier one instead of adding another.

#include <string>

#include "bridge/events.hpp"

namespace vantorel::platform {

struct Notification {
    std::string id;  // the page's own name for it
    std::string title;
    std::string body;
};

class Notifications {
public:
    virtual ~Notifications() = default;
    // On the main thread; returns once the request is handed over.
    virtual void show(const Notification& notification) = 0;
};

// Emits "notification-activated" with {"id": ...}. The backend calls it after
// it has brought the main window to the front.
void report_activation(bridge::EventSink& events, const std::string& id);

}  // namespace vantorel::platform
