#pragma once
// How much of the engine the host's own document gets. The main window shows
// one document of ours for the life of the process: images, <video> and
// <audio> from blob: addresses, no graphics or sound APIs, no streams, no
// protected media, no going back to an earlier page.

#include <webkit2/webkit2.h>

#include "platform/linux/gobject.hpp"

namespace vantorel::platform::linux_backend {

// Called before the engine starts in this process: the host's side of the
// engine runs no script, so it compiles none.
void carry_messages_without_jit();

// The context every window of the host shares, over `data_manager`, with the
// cache model of a single document.
GObjectPtr<WebKitWebContext> make_web_context(WebKitWebsiteDataManager* data_manager);

// Turns off for the main document what it never uses.
void keep_to_own_document(WebKitSettings* settings);

}  // namespace vantorel::platform::linux_backend
