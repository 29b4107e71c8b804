#pragma once
// The release manifest and packages, so the client's update flow can run
// against this server.

#include <httplib.h>

#include "context.hpp"

namespace devgw {

void register_release_routes(httplib::Server& server, Context& ctx);

}  // namespace devgw
