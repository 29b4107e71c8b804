#pragma once
// Credit packages, payment orders with their local payment page, coupons.

#include <httplib.h>

#include <cstdint>
#include <string>

#include "context.hpp"
#include "outcome.hpp"

namespace devgw {

// Loads the coupon codes from the settings; existing codes keep their value.
void seed_coupons(Context& ctx);
void upsert_coupon(Context& ctx, const std::string& code, std::int64_t credits);

void register_payment_routes(httplib::Server& server, Context& ctx);

}  // namespace devgw
