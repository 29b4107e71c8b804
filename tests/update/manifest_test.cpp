// The release manifest: its shapes and their failure texts, and what it
// offers a running version on this platform.

#include "update/manifest.hpp"

#include <gtest/gtest.h>

namespace vantorel::update {
namespace {

// The keys of an installation without a marker, for tests in which the choice between keys plays
// no part.
const std::vector<std::string> kPlainKeys{"linux-x86_64"};

// Dereferences the parse result unchecked, so it must be given text that is a valid version, as
// the literals in these tests are.
Version running(std::string_view text) { return *parse_version(text); }

TEST(ManifestParse, ReadsPlatformsAndOptionalFields) {
    const auto manifest = parse_manifest(R"({
        "version": "1.3.3", "notes": "fixes", "pub_date": "2025-03-07T01:05:03.5Z",
        "platforms": {
            "linux-x86_64": {"url": "https://r.example/v.tar.gz", "signature": "c2ln"},
            "windows-x86_64": {"url": "https://r.example/v.msi", "signature": "d2lu"}
        }})");
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(manifest->version.text(), "1.3.3");
    EXPECT_EQ(manifest->notes, "fixes");
    EXPECT_EQ(manifest->pub_date, "2025-03-07T01:05:03.5Z");
    // With `platforms` given, there is no package for all platforms; the next test shows the
    // opposite shape, where `url` and `signature` stand at the top level.
    EXPECT_FALSE(manifest->universal);
    ASSERT_EQ(manifest->platforms.size(), 2u);
    EXPECT_EQ(manifest->platforms.at("linux-x86_64").url, "https://r.example/v.tar.gz");
    EXPECT_EQ(manifest->platforms.at("linux-x86_64").signature, "c2ln");
}

TEST(ManifestParse, AcceptsNameForVersionAndOnePackageForEveryPlatform) {
    // `name` is read as another spelling of `version`, and an explicit null for an optional field
    // counts as if the field were absent.
    const auto manifest = parse_manifest(R"({"name": "2.0.0", "url": "https://r.example/p", "signature": "c2ln",
                                             "notes": null, "pub_date": null})");
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(manifest->version.text(), "2.0.0");
    EXPECT_FALSE(manifest->notes);
    EXPECT_FALSE(manifest->pub_date);
    // Fatal, because the next line looks inside the optional.
    ASSERT_TRUE(manifest->universal);
    EXPECT_EQ(manifest->universal->url, "https://r.example/p");
}

TEST(ManifestParse, RefusesBadManifestsWithTheirTexts) {
    // The notes alone fill the size limit, so the text as a whole is over it. It is otherwise a
    // complete manifest, which leaves size as the one reason to refuse it. The parser thus applies
    // the limit itself and does not rely on the fetch having done so.
    const std::string huge = R"({"version": "1.3.3", "notes": ")" + std::string(kManifestSizeLimit, 'x') +
                             R"(", "url": "u", "signature": "s"})";
    // Text that is not one JSON object within the size limit gets the general `kNoValidManifest`;
    // an object with a bad field gets a text naming that field. `version` beside `name` is a
    // duplicate even when both hold the same value, a null `signature` counts as not set, and a
    // field missing inside `platforms` is reported together with its platform.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"not json", kNoValidManifest},
        {"", kNoValidManifest},
        {R"({"version": "1.3.3", "url": "u", "signature": "s"} trailing)", kNoValidManifest},
        {R"(["1.3.3"])", kNoValidManifest},
        {R"("1.3.3")", kNoValidManifest},
        {huge, kNoValidManifest},
        {R"({"url": "u", "signature": "s"})", "the `version` field was not set on the updater response"},
        {R"({"version": 133, "url": "u", "signature": "s"})", "invalid type for `version`: expected a string"},
        {R"({"version": "1.3.3", "name": "1.3.3", "url": "u", "signature": "s"})", "duplicate field `version`"},
        {R"({"version": "v1.3.3", "url": "u", "signature": "s"})",
         "invalid value for `version`: unexpected character 'v' while parsing major version number"},
        {R"({"version": "1.3.3", "signature": "s"})", "the `url` field was not set on the updater response"},
        {R"({"version": "1.3.3", "url": "u"})", "the `signature` field was not set on the updater response"},
        {R"({"version": "1.3.3", "url": "u", "signature": null})",
         "the `signature` field was not set on the updater response"},
        {R"({"version": "1.3.3", "url": "u", "signature": 5})", "invalid type for `signature`: expected a string"},
        {R"({"version": "1.3.3", "notes": [], "url": "u", "signature": "s"})",
         "invalid type for `notes`: expected a string"},
        {R"({"version": "1.3.3", "platforms": []})", "invalid type for `platforms`: expected an object"},
        {R"({"version": "1.3.3", "platforms": {"linux-x86_64": "u"}})",
         "invalid type for `linux-x86_64`: expected an object with `url` and `signature`"},
        {R"({"version": "1.3.3", "platforms": {"linux-x86_64": {"url": "u"}}})",
         "the `signature` field was not set for the platform `linux-x86_64`"},
        {R"({"version": "1.3.3", "platforms": {"linux-x86_64": {"signature": "s"}}})",
         "the `url` field was not set for the platform `linux-x86_64`"},
    };
    for (const auto& c : cases) {
        const auto manifest = parse_manifest(c.text);
        // Cut to 80 characters so that a failure on the oversized case does not print the whole
        // manifest.
        ASSERT_FALSE(manifest.ok()) << c.text.substr(0, 80);
        EXPECT_EQ(manifest.error(), c.error) << c.text.substr(0, 80);
    }
}

TEST(ManifestParse, PubDateMustBeAnRfc3339Time) {
    // The edges of what is accepted: lower-case `t` and `z`, 29 February in a leap year, second 60
    // for a leap second, nine fraction digits, and offsets on both sides of UTC.
    const char* good[] = {"2025-03-07T01:05:03Z", "2025-03-07t01:05:03z", "2024-02-29T23:59:60+08:00",
                          "2025-03-07T01:05:03.123456789-05:30"};
    for (const auto* date : good) {
        // The raw string ends inside an open JSON string; the date and the closing `"}` complete
        // it.
        const auto text = std::string(R"({"version": "1.3.3", "url": "u", "signature": "s", "pub_date": ")") +
                          date + "\"}";
        EXPECT_TRUE(parse_manifest(text).ok()) << date;
    }
    // Shape is told apart from range: `2025-3-07` lacks a digit and is malformed, while
    // `2025-13-07` is well formed with an impossible month. Day limits follow the month and year,
    // so 29 February fails in 2025 though it passes for 2024 above. Second 61 is refused where 60
    // is allowed, and hour 24 is out of range in both the time and the offset.
    const struct {
        const char* date;
        const char* reason;
    } bad[] = {
        {"", "expected a date of the form YYYY-MM-DD"},
        {"yesterday", "expected a date of the form YYYY-MM-DD"},
        {"2025-3-07T01:05:03Z", "expected a date of the form YYYY-MM-DD"},
        {"2025-13-07T01:05:03Z", "the month is out of range"},
        {"2025-02-29T01:05:03Z", "the day is out of range"},
        {"2025-04-31T01:05:03Z", "the day is out of range"},
        {"2025-03-07", "expected 'T' between the date and the time"},
        {"2025-03-07 01:05:03Z", "expected 'T' between the date and the time"},
        {"2025-03-07T1:05:03Z", "expected a time of the form hh:mm:ss"},
        {"2025-03-07T24:00:00Z", "the hour is out of range"},
        {"2025-03-07T01:60:00Z", "the minute is out of range"},
        {"2025-03-07T01:05:61Z", "the second is out of range"},
        {"2025-03-07T01:05:03", "expected 'Z' or an offset from UTC"},
        {"2025-03-07T01:05:03.Z", "expected digits after the decimal point"},
        {"2025-03-07T01:05:03+0800", "expected an offset of the form +hh:mm"},
        {"2025-03-07T01:05:03+24:00", "the offset is out of range"},
        {"2025-03-07T01:05:03Zjunk", "unexpected characters after the offset"},
    };
    for (const auto& c : bad) {
        const auto text = std::string(R"({"version": "1.3.3", "url": "u", "signature": "s", "pub_date": ")") +
                          c.date + "\"}";
        const auto manifest = parse_manifest(text);
        ASSERT_FALSE(manifest.ok()) << c.date;
        // The whole text is compared, so the reason must follow the prefix that names the field.
        EXPECT_EQ(manifest.error(), std::string("invalid value for `pub_date`: ") + c.reason) << c.date;
    }
    // A number fails on its type, before any attempt to read it as a date.
    const auto wrong_type = parse_manifest(R"({"version": "1.3.3", "url": "u", "signature": "s", "pub_date": 7})");
    ASSERT_FALSE(wrong_type.ok());
    EXPECT_EQ(wrong_type.error(), "invalid type for `pub_date`: expected a string");
}

// The order of the returned keys is their priority, because `choose_offer` takes the first one the
// manifest has. With the marker `tarball`, `linux-x86_64-tarball` comes before the plain key,
// which remains as the fallback.
TEST(TargetKeys, MarkerFirstThenThePlainKey) {
    EXPECT_EQ(target_keys("linux-x86_64", std::nullopt), (std::vector<std::string>{"linux-x86_64"}));
    EXPECT_EQ(target_keys("linux-x86_64", ""), (std::vector<std::string>{"linux-x86_64"}));
    EXPECT_EQ(target_keys("linux-x86_64", "tarball"),
              (std::vector<std::string>{"linux-x86_64-tarball", "linux-x86_64"}));
#if defined(__linux__) && defined(__x86_64__)
    // Guarded by the preprocessor because the expected text holds for this one platform.
    EXPECT_EQ(native_target(), "linux-x86_64");
#endif
}

// Parses a manifest that a test takes to be good. It uses EXPECT because gtest's ASSERT macros
// return without a value and cannot stand in a function that returns one. A bad manifest marks the
// test as failed and gives an empty `Manifest`, so that the caller can go on.
Manifest manifest_of(const std::string& text) {
    auto manifest = parse_manifest(text);
    EXPECT_TRUE(manifest.ok()) << manifest.error();
    return manifest ? *manifest : Manifest{};
}

TEST(ChooseOffer, OnlyAStrictlyNewerVersionIsOffered) {
    // The parts compare as numbers, so 2.0.0 is newer than 1.99.99. Build metadata does not count:
    // 1.3.2+b is not newer than 1.3.2+a. A pre-release comes before its release, so 1.3.2 is
    // offered over 1.3.2-rc.1 but 1.3.2-rc.2 is not offered over 1.3.2. A pre-release of a later
    // version, 1.3.3-rc.1, is offered even to a release.
    const struct {
        const char* offered;
        const char* running;
        bool offer;
    } cases[] = {
        {"1.3.3", "1.3.2", true},   {"1.3.2", "1.3.2", false},      {"1.3.1", "1.3.2", false},
        {"1.4.0", "1.3.9", true},   {"2.0.0", "1.99.99", true},     {"1.3.2+b", "1.3.2+a", false},
        {"1.3.2", "1.3.2-rc.1", true}, {"1.3.3-rc.1", "1.3.2", true}, {"1.3.2-rc.2", "1.3.2", false},
    };
    for (const auto& c : cases) {
        const auto manifest = manifest_of(std::string(R"({"version": ")") + c.offered +
                                          R"(", "platforms": {"linux-x86_64": {"url": "u", "signature": "s"}}})");
        const auto offer = choose_offer(manifest, running(c.running), kPlainKeys);
        // Nothing newer is a success without a value. An error is kept for a manifest that cannot
        // serve this platform.
        ASSERT_TRUE(offer.ok()) << offer.error();
        EXPECT_EQ(offer->has_value(), c.offer) << c.offered << " over " << c.running;
        if (c.offer) {
            EXPECT_EQ((*offer)->version.text(), c.offered);
        }
    }
}

TEST(ChooseOffer, PicksTheFirstKeyPresent) {
    // The plain key is written first in the manifest, so the test would fail if the manifest's
    // order decided instead of the order of the keys asked for.
    const auto manifest = manifest_of(R"({"version": "1.3.3", "platforms": {
        "linux-x86_64": {"url": "plain", "signature": "s"},
        "linux-x86_64-tarball": {"url": "marked", "signature": "s"}}})");
    const auto marked = choose_offer(manifest, running("1.3.2"), target_keys("linux-x86_64", "tarball"));
    ASSERT_TRUE(marked.ok() && marked->has_value());
    EXPECT_EQ((*marked)->package.url, "marked");
    // `linux-x86_64-other` is not in the manifest, so the choice falls through to the plain key.
    const auto plain = choose_offer(manifest, running("1.3.2"), target_keys("linux-x86_64", "other"));
    ASSERT_TRUE(plain.ok() && plain->has_value());
    EXPECT_EQ((*plain)->package.url, "plain");
    // A package at the top level is offered whatever keys are asked for, as there is no platform
    // table to look in.
    const auto universal =
        choose_offer(manifest_of(R"({"version": "1.3.3", "url": "all", "signature": "s"})"), running("1.3.2"),
                     kPlainKeys);
    ASSERT_TRUE(universal.ok() && universal->has_value());
    EXPECT_EQ((*universal)->package.url, "all");
}

TEST(ChooseOffer, AnotherPlatformOnlyNamesTheKeysTried) {
    const auto manifest =
        manifest_of(R"({"version": "1.3.3", "platforms": {"windows-x86_64": {"url": "u", "signature": "s"}}})");
    // The version is newer, so the choice goes on to the platforms, and both keys miss. The error
    // lists them in the order they were tried.
    const auto offer = choose_offer(manifest, running("1.3.2"), target_keys("linux-x86_64", "tarball"));
    ASSERT_FALSE(offer.ok());
    EXPECT_EQ(offer.error(),
              R"(None of the fallback platforms ["linux-x86_64-tarball", "linux-x86_64"] were found in the manifest's `platforms`)");
    // The front end recognises this failure by these two phrases.
    EXPECT_NE(offer.error().find("fallback platforms"), std::string::npos);
    EXPECT_NE(offer.error().find("were found"), std::string::npos);
    // An older manifest never gets as far as the platform.
    const auto old = manifest_of(R"({"version": "1.3.1", "platforms": {}})");
    // With the version compared first, the empty platform table does no harm. Were the order
    // reversed, an up-to-date installation on a platform that was dropped would report an error
    // rather than no update.
    const auto none = choose_offer(old, running("1.3.2"), kPlainKeys);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
}

}  // namespace
}  // namespace vantorel::update
