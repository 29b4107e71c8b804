#pragma once
// Asset uploads: raw request bodies streamed to disk under an id.

#include <httplib.h>

#include <optional>
#include <string>

#include "context.hpp"
#include "outcome.hpp"

namespace devgw {

// The client-supplied name is only a label; it never becomes a path. Still,
// names with path tricks are refused so nobody is misled by them.
std::optional<ApiError> check_upload_name(const std::string& name);

void register_asset_routes(httplib::Server& server, Context& ctx);

}  // namespace devgw
