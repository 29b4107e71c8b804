#pragma once
// The release manifest served at the update endpoint, and the choice of what
// it offers this build.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "update/version.hpp"

namespace vantorel::update {

// The check's failure whenever the endpoint gave no usable manifest.
inline constexpr char kNoValidManifest[] = "Could not fetch a valid release JSON from the remote";

// Larger answers are not read to the end: a manifest is a few hundred bytes.
inline constexpr std::size_t kManifestSizeLimit = 1024 * 1024;

struct Package {
    std::string url;
    std::string signature;  // Base64 of the package's minisign signature file
};

struct Manifest {
    Version version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // With "platforms" every entry is here and `universal` is empty;
    // without it, `universal` serves every platform.
    std::map<std::string, Package, std::less<>> platforms;
    std::optional<Package> universal;
};

Result<Manifest> parse_manifest(std::string_view text);

// "<os>-<arch>" of this build, e.g. "linux-x86_64".
std::string native_target();

// The platform keys to try, in order: with a packaging marker
// "<target>-<marker>" first, then the plain target.
std::vector<std::string> target_keys(std::string_view target, std::optional<std::string_view> packaging_marker);

struct Offer {
    Version version;
    Package package;
    // The key the entry was found under; for a manifest without "platforms",
    // the plain key of this build (the last one tried).
    std::string target;
};

// The trusted comment a release's signature must carry: the release script
// signs "vantorel <version> <platform key>", so a package signed for another
// version or platform is never taken for this one.
std::string expected_trusted_comment(const Offer& offer);

// Nothing when the manifest's version is not strictly newer than `running`.
// When it is, but no key has an entry, fails with a text beginning
// "None of the fallback platforms" that names the keys.
Result<std::optional<Offer>> choose_offer(const Manifest& manifest, const Version& running,
                                          std::span<const std::string> keys);

}  // namespace vantorel::update
