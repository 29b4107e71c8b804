/*
 * Reports an activated notification by emitting an event that carries its id.
 */
#include "platform/notifications.hpp"

namespace vantorel::platform {

void report_activation(bridge::EventSink& events, const std::string& id) {
    events.emit(bridge::events::kNotificationActivated, {{"id", id}});
}

}  // namespace vantorel::platform
