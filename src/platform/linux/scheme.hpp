#pragma once
// Serves the embedded front end under app://localhost.

#include <webkit2/webkit2.h>

#include "app/frontend.hpp"

namespace vantorel::platform::linux_backend {

inline constexpr char kAppScheme[] = "app";
inline constexpr char kAppOrigin[] = "app://localhost";

// `frontend` must outlive the context.
void register_app_scheme(WebKitWebContext* context, const app::Frontend& frontend);

}  // namespace vantorel::platform::linux_backend
