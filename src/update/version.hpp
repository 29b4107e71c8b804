#pragma once
// Semantic versions (MAJOR.MINOR.PATCH, optional pre-release and build
// metadata) ordered by precedence: build metadata never counts, and a
// pre-release ranks below its release.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vantorel::update {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers
    std::string build;                     // kept for display only

    std::string text() const;
};

// Failure: a reason such as "unexpected character 'v' while parsing major
// version number", without the field's name.
Result<Version> parse_version(std::string_view text);

// Precedence, not identity: 1.0.0+a and 1.0.0+b are equivalent.
std::weak_ordering precedence(const Version& a, const Version& b);

}  // namespace vantorel::update
