/*
 * Parses, prints and orders semantic versions. Parsing moves one view, `rest`, through the text:
 * three numbers, then an optional pre-release, then optional build metadata, and anything left
 * over is a failure. Pre-release identifiers are stored separately because ordering compares them
 * one by one, while build metadata stays a single string that ordering never looks at. The
 * ordering relies on the parser having refused leading zeros and empty identifiers.
 */
#include "update/version.hpp"

#include <algorithm>
#include <charconv>

namespace vantorel::update {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::string quoted(char c) {
    return std::string("'") + c + "'";
}

// Reads one numeric part and the text after it.
Result<std::uint64_t> number(std::string_view& rest, std::string_view what) {
    // Counts the leading digits. `rest` moves on only after a successful read, so the failures
    // below can still quote the character that stopped it.
    const auto digits = std::find_if_not(rest.begin(), rest.end(), is_digit) - rest.begin();
    if (digits == 0) {
        if (rest.empty()) return Failure{"unexpected end of input while parsing " + std::string(what)};
        return Failure{"unexpected character " + quoted(rest.front()) + " while parsing " + std::string(what)};
    }
    // A lone "0" is a valid number; "01" is not.
    if (digits > 1 && rest.front() == '0') return Failure{"invalid leading zero in " + std::string(what)};
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + digits, value);
    // The range holds at least one character and only digits, so the one error left is a value too
    // large for 64 bits.
    if (error != std::errc()) return Failure{"value of " + std::string(what) + " exceeds the largest number"};
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    return value;
}

// Splits at dots and checks each piece. `numeric_rules` is set for pre-releases only: there "01"
// is refused while "01a" passes, having a letter; in build metadata "01" passes too.
Result<std::vector<std::string>> identifiers(std::string_view text, std::string_view what, bool numeric_rules) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        const auto part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Catches an empty text, two dots in a row and a final dot: after "a." `start` equals the
        // text's size, which substr allows and answers with an empty piece.
        if (part.empty()) return Failure{"empty identifier segment in " + std::string(what)};
        if (const auto bad = std::find_if_not(part.begin(), part.end(), is_identifier_char); bad != part.end()) {
            return Failure{"unexpected character " + quoted(*bad) + " in " + std::string(what)};
        }
        const bool all_digits = std::all_of(part.begin(), part.end(), is_digit);
        if (numeric_rules && all_digits && part.size() > 1 && part.front() == '0') {
            return Failure{"invalid leading zero in " + std::string(what) + " identifier"};
        }
        parts.emplace_back(part);
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

bool numeric(const std::string& identifier) {
    return std::all_of(identifier.begin(), identifier.end(), is_digit);
}

// Orders two pre-release identifiers. Numbers compare by value without being converted, so their
// length is not bound by any integer type: 9 comes before 10 because it is shorter, where a plain
// text comparison would put "10" first.
std::weak_ordering compare_identifiers(const std::string& a, const std::string& b) {
    const bool a_numeric = numeric(a);
    const bool b_numeric = numeric(b);
    if (a_numeric && b_numeric) {
        // No leading zeros, so the longer number is the larger one.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    // A numeric identifier ranks below one with a letter or hyphen, so 1.0.0-1 comes before
    // 1.0.0-alpha.
    if (a_numeric != b_numeric) return a_numeric ? std::weak_ordering::less : std::weak_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

// Puts back the separators parsing removed: 1, 2, 3 with pre-release "rc", "1" and build "5" gives
// "1.2.3-rc.1+5".
std::string Version::text() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < pre_release.size(); ++i) out += (i == 0 ? "-" : ".") + pre_release[i];
    if (!build.empty()) out += "+" + build;
    return out;
}

Result<Version> parse_version(std::string_view text) {
    if (text.empty()) return Failure{"empty string, expected a semver version"};
    Version version;
    std::string_view rest = text;
    // Reads one number into `into` and, when `dot_follows`, also steps over the dot, so the next
    // call starts on a digit. After the patch number `rest` is left at whatever follows it.
    const auto part = [&](std::uint64_t& into, std::string_view what, bool dot_follows) -> Result<void> {
        auto value = number(rest, what);
        if (!value) return value.failure();
        into = *value;
        if (!dot_follows) return {};
        if (rest.empty()) return Failure{"unexpected end of input while parsing " + std::string(what)};
        if (rest.front() != '.') {
            return Failure{"unexpected character " + quoted(rest.front()) + " after " + std::string(what)};
        }
        rest.remove_prefix(1);
        return {};
    };
    if (auto ok = part(version.major, "major version number", true); !ok) return ok.failure();
    if (auto ok = part(version.minor, "minor version number", true); !ok) return ok.failure();
    if (auto ok = part(version.patch, "patch version number", false); !ok) return ok.failure();

    if (!rest.empty() && rest.front() == '-') {
        // The pre-release ends at the first plus sign. In "-rc.1+b7" the plus is at 5, so the 4
        // characters after the hyphen, "rc.1", are the pre-release and `rest` becomes "+b7".
        const auto plus = rest.find('+');
        auto pre = identifiers(rest.substr(1, plus == std::string_view::npos ? std::string_view::npos : plus - 1),
                               "pre-release", true);
        if (!pre) return pre.failure();
        version.pre_release = std::move(*pre);
        rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus);
    }
    if (!rest.empty() && rest.front() == '+') {
        // Called only to validate; the pieces are dropped and the text is kept whole. A second
        // plus sign fails here, not being an identifier character.
        auto build = identifiers(rest.substr(1), "build metadata", false);
        if (!build) return build.failure();
        version.build = std::string(rest.substr(1));
        rest = {};
    }
    if (!rest.empty()) {
        return Failure{"unexpected character " + quoted(rest.front()) + " after patch version number"};
    }
    return version;
}

std::weak_ordering precedence(const Version& a, const Version& b) {
    if (a.major != b.major) return a.major <=> b.major;
    if (a.minor != b.minor) return a.minor <=> b.minor;
    if (a.patch != b.patch) return a.patch <=> b.patch;
    // A release outranks any of its pre-releases.
    if (a.pre_release.empty() || b.pre_release.empty()) {
        // False orders before true, so the side without a pre-release is the greater; when both
        // have none they are equivalent.
        return a.pre_release.empty() <=> b.pre_release.empty();
    }
    const auto common = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (const auto order = compare_identifiers(a.pre_release[i], b.pre_release[i]); order != 0) return order;
    }
    // All shared identifiers are equal, so the longer list wins: 1.0.0-rc comes before 1.0.0-rc.1.
    return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace vantorel::update
