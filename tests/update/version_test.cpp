// Version texts and their precedence: only a strictly newer version is offered.

#include "update/version.hpp"

#include <gtest/gtest.h>

namespace vantorel::update {
namespace {

// A text that fails to parse is recorded as a failure and a default Version is returned, because
// ASSERT cannot be used in a function that returns a value. Later checks then run on that default
// and may fail as well, so the first failure is the one to read.
Version parsed(std::string_view text) {
    auto version = parse_version(text);
    EXPECT_TRUE(version.ok()) << text << ": " << (version ? "" : version.error());
    return version ? *version : Version{};
}

TEST(VersionParse, KeepsEveryPart) {
    const auto version = parsed("1.13.0-rc.1+build.5");
    EXPECT_EQ(version.major, 1u);
    EXPECT_EQ(version.minor, 13u);
    EXPECT_EQ(version.patch, 0u);
    // Pre-release identifiers are split at the dots and kept as text, even the numeric one, while
    // build metadata stays one undivided string.
    EXPECT_EQ(version.pre_release, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(version.build, "build.5");
    EXPECT_EQ(version.text(), "1.13.0-rc.1+build.5");
}

TEST(VersionParse, RefusesWhatIsNotSemver) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"", "empty string, expected a semver version"},
        {"v1.3.2", "unexpected character 'v' while parsing major version number"},
        {"1.3", "unexpected end of input while parsing minor version number"},
        {"1.3.", "unexpected end of input while parsing patch version number"},
        {"1.03.2", "invalid leading zero in minor version number"},
        {"1.3.2.1", "unexpected character '.' after patch version number"},
        {"1.3.2-", "empty identifier segment in pre-release"},
        {"1.3.2-beta..1", "empty identifier segment in pre-release"},
        {"1.3.2-01", "invalid leading zero in pre-release identifier"},
        {"1.3.2+", "empty identifier segment in build metadata"},
        {"1.3.2-b_1", "unexpected character '_' in pre-release"},
        {" 1.3.2", "unexpected character ' ' while parsing major version number"},
        {"1.3.2 ", "unexpected character ' ' after patch version number"},
        {"99999999999999999999.0.0", "value of major version number exceeds the largest number"},
    };
    for (const auto& c : cases) {
        const auto version = parse_version(c.text);
        // ASSERT because the next check reads error(), which needs a failed parse. The first text
        // that is wrongly accepted ends the test and leaves the later cases unchecked.
        ASSERT_FALSE(version.ok()) << c.text;
        EXPECT_EQ(version.error(), c.reason) << c.text;
    }
    // Leading zeros are fine in build metadata, which never orders anything.
    EXPECT_TRUE(parse_version("1.3.2+001").ok());
}

TEST(VersionPrecedence, FollowsTheSemverOrder) {
    // Each is lower than the next.
    const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                               "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0",
                               "1.0.1", "1.2.0", "1.10.0", "2.0.0", "10.0.0"};
    // Only neighbours are compared, so the 13 texts give 12 pairs and a new entry must go in at
    // its exact place. beta.2 before beta.11 and 1.2.0 before 1.10.0 hold only when numbers are
    // compared as numbers; as text, 11 would sort before 2.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_TRUE(std::is_lt(precedence(parsed(ascending[i]), parsed(ascending[i + 1]))))
            << ascending[i] << " < " << ascending[i + 1];
        // The swapped pair must give the opposite answer, which a comparison that answers "less"
        // for every pair would fail.
        EXPECT_TRUE(std::is_gt(precedence(parsed(ascending[i + 1]), parsed(ascending[i]))));
    }
}

TEST(VersionPrecedence, BuildMetadataNeverCounts) {
    EXPECT_TRUE(std::is_eq(precedence(parsed("1.3.2+a"), parsed("1.3.2+b"))));
    EXPECT_TRUE(std::is_eq(precedence(parsed("1.3.2"), parsed("1.3.2+b"))));
    EXPECT_TRUE(std::is_eq(precedence(parsed("1.3.2-rc.1+x"), parsed("1.3.2-rc.1"))));
}

}  // namespace
}  // namespace vantorel::update
