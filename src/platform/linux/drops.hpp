#pragma once
// Reports the local files dropped on a web view, leaving the drop itself to
// the web view.

#include <webkit2/webkit2.h>

#include "bridge/events.hpp"
#include "platform/policy.hpp"

namespace vantorel::platform::linux_backend {

// `events` and `granted` must outlive the view; dropped files join `granted`.
void report_file_drops(WebKitWebView* view, bridge::EventSink& events, GrantedPaths& granted);

}  // namespace vantorel::platform::linux_backend
