#pragma once
// Serves the embedded front end under app://localhost.

#include <webkit2/webkit2.h>

#include "platform/shell.hpp"

namespace vantorel::platform::linux_backend {

inline constexpr char kAppScheme[] = "app";
inline constexpr char kAppOrigin[] = "app://localhost";

struct ServedOrigin {
    DocumentServer documents;
    std::string policy;  // sent with every document as its Content-Security-Policy
};

// `served` must outlive the context.
void register_app_scheme(WebKitWebContext* context, const ServedOrigin* served);

}  // namespace vantorel::platform::linux_backend
