#pragma once
// Admin API for tests and demos: reachable only with the admin token and only
// from loopback; absent (404) when no token was configured.

#include <httplib.h>

#include "context.hpp"

namespace devgw {

void register_admin_routes(httplib::Server& server, Context& ctx);

}  // namespace devgw
