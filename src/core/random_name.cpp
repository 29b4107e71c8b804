/*
 * Builds a name by appending characters drawn from the system's random source to a prefix.
 */
#include "core/random_name.hpp"

#include <random>

namespace vantorel {

std::string random_name(std::string_view prefix, std::size_t letters) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;
    // sizeof is 37 with the terminating null, so 35 is the last usable index.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string name(prefix);
    for (std::size_t i = 0; i < letters; ++i) name += kAlphabet[pick(source)];
    return name;
}

}  // namespace vantorel
