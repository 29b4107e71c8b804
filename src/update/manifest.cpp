/*
 * Turns the JSON text of a release manifest into a checked Manifest, then picks the package this
 * build can take from it. parse_manifest returns at the first fault it meets, so a Manifest comes
 * out only when each member it read has passed. target_keys gives the ordered keys that
 * choose_offer looks up, and expected_trusted_comment derives from the resulting Offer the text
 * its signature must carry. Nothing is kept between calls.
 */
#include "update/manifest.hpp"

#include <nlohmann/json.hpp>

#include <array>

namespace vantorel::update {
namespace {

using Json = nlohmann::json;

Failure not_set(std::string_view field) {
    return Failure{"the `" + std::string(field) + "` field was not set on the updater response"};
}

Failure wrong_type(std::string_view field, std::string_view expected) {
    return Failure{"invalid type for `" + std::string(field) + "`: expected " + std::string(expected)};
}

// An optional text member: absent and null both count as not given.
Result<std::optional<std::string>> optional_text(const Json& object, std::string_view field) {
    const auto found = object.find(field);
    if (found == object.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string()) return wrong_type(field, "a string");
    return std::optional<std::string>(found->get<std::string>());
}

// Only an absent or null member fails as not set; an empty string passes.
Result<std::string> required_text(const Json& object, std::string_view field) {
    auto text = optional_text(object, field);
    if (!text) return text.failure();
    if (!*text) return not_set(field);
    return std::move(**text);
}

// Reads `width` digits at `at`; false when any is not a digit.
bool digits(std::string_view text, std::size_t at, std::size_t width, int& value) {
    // Tested before the loop, so a text that is too short gives false instead of a read past its
    // end.
    if (at + width > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// `month` must already be within 1 to 12, since it indexes the table. 2024 and 2000 are leap
// years, 1900 is not: it divides by 100 but not by 400.
int days_in_month(int year, int month) {
    static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[static_cast<std::size_t>(month - 1)];
}

// RFC 3339 date-time, e.g. "2025-03-07T01:05:03.25+08:00". Answers the
// reason it is not one, or nothing when it is.
std::optional<std::string> rfc3339_fault(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const auto separator = [&](std::size_t at, std::string_view allowed) {
        return at < text.size() && allowed.find(text[at]) != std::string_view::npos;
    };
    // The date sits in fixed columns: year at 0, month at 5, day at 8.
    if (!digits(text, 0, 4, year) || !separator(4, "-") || !digits(text, 5, 2, month) || !separator(7, "-") ||
        !digits(text, 8, 2, day)) {
        return "expected a date of the form YYYY-MM-DD";
    }
    // Must stay ahead of the day's check, which looks the month up in a table.
    if (month < 1 || month > 12) return "the month is out of range";
    if (day < 1 || day > days_in_month(year, month)) return "the day is out of range";
    if (!separator(10, "Tt")) return "expected 'T' between the date and the time";
    if (!digits(text, 11, 2, hour) || !separator(13, ":") || !digits(text, 14, 2, minute) || !separator(16, ":") ||
        !digits(text, 17, 2, second)) {
        return "expected a time of the form hh:mm:ss";
    }
    if (hour > 23) return "the hour is out of range";
    if (minute > 59) return "the minute is out of range";
    // 60 is a leap second.
    if (second > 60) return "the second is out of range";
    // The part up to the seconds is always 19 characters long; the fraction, if there is one,
    // starts here.
    std::size_t at = 19;
    if (separator(at, ".")) {
        // `first` lies just past the point, so an `at` that has not moved from it means no digit
        // followed.
        const auto first = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (at == first) return "expected digits after the decimal point";
    }
    if (separator(at, "Zz")) {
        ++at;
    } else if (separator(at, "+-")) {
        int offset_hour = 0, offset_minute = 0;
        if (!digits(text, at + 1, 2, offset_hour) || !separator(at + 3, ":") ||
            !digits(text, at + 4, 2, offset_minute)) {
            return "expected an offset of the form +hh:mm";
        }
        if (offset_hour > 23 || offset_minute > 59) return "the offset is out of range";
        // Sign, two digits, colon, two digits. In "2025-03-07T01:05:03.25+08:00" the sign is at
        // 22, which brings `at` to 28, the text's length.
        at += 6;
    } else {
        return "expected 'Z' or an offset from UTC";
    }
    if (at != text.size()) return "unexpected characters after the offset";
    return std::nullopt;
}

// `where` is the platform's key and serves only the messages. Both members are checked for type
// before either is reported missing, so a numeric signature is named ahead of an absent url.
Result<Package> package_of(const Json& object, const std::string& where) {
    if (!object.is_object()) return wrong_type(where, "an object with `url` and `signature`");
    auto url = optional_text(object, "url");
    if (!url) return url.failure();
    auto signature = optional_text(object, "signature");
    if (!signature) return signature.failure();
    if (!*url) return Failure{"the `url` field was not set for the platform `" + where + "`"};
    if (!*signature) return Failure{"the `signature` field was not set for the platform `" + where + "`"};
    return Package{std::move(**url), std::move(**signature)};
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view text) {
    if (text.size() > kManifestSizeLimit) return Failure{kNoValidManifest};
    // No callback and no exceptions: malformed text comes back as a discarded value, tested next.
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return Failure{kNoValidManifest};

    Manifest manifest;
    // "name" is accepted in place of "version", but having both fails, even if one is null.
    if (json.contains("version") && json.contains("name")) return Failure{"duplicate field `version`"};
    auto version_text = required_text(json, json.contains("name") ? "name" : "version");
    if (!version_text) return version_text.failure();
    auto version = parse_version(*version_text);
    if (!version) return Failure{"invalid value for `version`: " + version.error()};
    manifest.version = std::move(*version);

    auto notes = optional_text(json, "notes");
    if (!notes) return notes.failure();
    manifest.notes = std::move(*notes);

    auto pub_date = optional_text(json, "pub_date");
    if (!pub_date) return pub_date.failure();
    if (*pub_date) {
        if (auto fault = rfc3339_fault(**pub_date)) return Failure{"invalid value for `pub_date`: " + *fault};
    }
    // Kept as written; the check above only accepts or refuses it.
    manifest.pub_date = std::move(*pub_date);

    const auto platforms = json.find("platforms");
    // A null "platforms" counts as absent and leads to the top-level url and signature. An empty
    // object does not: it gives a manifest without any package, which choose_offer refuses if the
    // version is newer.
    if (platforms != json.end() && !platforms->is_null()) {
        if (!platforms->is_object()) return wrong_type("platforms", "an object");
        for (const auto& [key, entry] : platforms->items()) {
            // One malformed entry fails the whole manifest, even if it is for another platform.
            auto package = package_of(entry, key);
            if (!package) return package.failure();
            manifest.platforms.emplace(key, std::move(*package));
        }
        return manifest;
    }
    auto url = required_text(json, "url");
    if (!url) return url.failure();
    auto signature = required_text(json, "signature");
    if (!signature) return signature.failure();
    manifest.universal = Package{std::move(*url), std::move(*signature)};
    return manifest;
}

std::string native_target() {
#if defined(__linux__)
    std::string os = "linux";
#elif defined(_WIN32)
    std::string os = "windows";
#elif defined(__APPLE__)
    std::string os = "darwin";
#else
#error "unknown operating system"
#endif
#if defined(__x86_64__) || defined(_M_X64)
    return os + "-x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return os + "-aarch64";
#else
#error "unknown architecture"
#endif
}

// Target "linux-x86_64" with marker "deb" gives "linux-x86_64-deb", then "linux-x86_64".
// choose_offer relies on the plain target being last. An empty marker counts as none, or the key
// would end in a bare dash.
std::vector<std::string> target_keys(std::string_view target, std::optional<std::string_view> packaging_marker) {
    std::vector<std::string> keys;
    if (packaging_marker && !packaging_marker->empty()) {
        keys.push_back(std::string(target) + "-" + std::string(*packaging_marker));
    }
    keys.emplace_back(target);
    return keys;
}

std::string expected_trusted_comment(const Offer& offer) {
    return "vantorel " + offer.version.text() + " " + offer.target;
}

Result<std::optional<Offer>> choose_offer(const Manifest& manifest, const Version& running,
                                          std::span<const std::string> keys) {
    // Comes before the lookup, so a manifest that lacks this platform is no failure while there is
    // nothing newer.
    if (precedence(manifest.version, running) <= 0) return std::optional<Offer>();
    if (manifest.universal) {
        // back() must not be called on an empty span, hence the empty target in that case.
        return std::optional<Offer>(
            Offer{manifest.version, *manifest.universal, keys.empty() ? std::string() : keys.back()});
    }
    // The first key with an entry wins, so a marked package is preferred to the plain one.
    for (const auto& key : keys) {
        if (const auto found = manifest.platforms.find(key); found != manifest.platforms.end()) {
            return std::optional<Offer>(Offer{manifest.version, found->second, key});
        }
    }
    std::string tried;
    // dump() puts each key in quotes and escapes it.
    for (const auto& key : keys) tried += (tried.empty() ? "" : ", ") + nlohmann::json(key).dump();
    return Failure{"None of the fallback platforms [" + tried + "] were found in the manifest's `platforms`"};
}

}  // namespace vantorel::update
