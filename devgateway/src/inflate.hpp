#pragma once
// Request bodies sent compressed, inflated with a bound on the result: the
// bound is checked as the output grows, so a small body that would expand to
// gigabytes stops at the limit.

#include <cstddef>
#include <string>
#include <string_view>

#include "outcome.hpp"

namespace devgw {

// Inflates a body sent with Content-Encoding `encoding` ("gzip", "x-gzip" or
// "deflate"). 413 when the result would exceed `limit`, 415 for another
// encoding, 400 for data that does not inflate.
Outcome<std::string> inflate_body(std::string_view body, const std::string& encoding, std::size_t limit);

}  // namespace devgw
