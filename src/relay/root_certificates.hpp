#pragma once
// The PEM bundle of public root certificates the relay trusts, compiled in at
// build time from the build machine's copy of the Mozilla list.

#include <span>

namespace vantorel::relay {

std::span<const unsigned char> root_certificates();

}  // namespace vantorel::relay
