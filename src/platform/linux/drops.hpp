#pragma once
// Reports the local files dropped on a web view, leaving the drop itself to
// the web view.

#include <webkit2/webkit2.h>

#include "bridge/events.hpp"

namespace vantorel::platform::linux_backend {

// `events` must outlive the view.
void report_file_drops(WebKitWebView* view, bridge::EventSink& events);

}  // namespace vantorel::platform::linux_backend
