#pragma once
// The PEM bundle of public root certificates the host's connections trust,
// compiled in at build time from the build machine's copy of the Mozilla list.

#include <span>

namespace vantorel::net {

std::span<const unsigned char> root_certificates();

}  // namespace vantorel::net
