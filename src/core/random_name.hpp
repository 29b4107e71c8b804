#pragma once
// Names for temporaries that must not collide with another process's.

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorel {

// `prefix` followed by `letters` random lower-case letters and digits.
std::string random_name(std::string_view prefix, std::size_t letters = 12);

}  // namespace vantorel
