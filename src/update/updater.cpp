/*
 * Carries an update from the manifest to an installed program. The check fetches and parses the
 * manifest and chooses an offer against the running version. The install takes such an offer,
 * parses key and signature, locks the installation, and then downloads, verifies and installs
 * while the lock is held. Installation comes last because it relies on both the signature and the
 * trusted comment having matched.
 */
#include "update/updater.hpp"

#include "update/installation.hpp"
#include "update/removed_on_exit.hpp"
#include "update/signature.hpp"

namespace vantorel::update {

Result<std::optional<Offer>> check_for_update(const UpdaterSettings& settings, std::chrono::milliseconds timeout) {
    const auto running = parse_version(settings.running_version);
    if (!running) return Failure{"the running version is not a semantic version: " + running.error()};
    auto text = fetch_manifest(settings.endpoint, timeout, settings.network);
    if (!text) return text.failure();
    // A fetch that succeeds without a manifest means there is no update, so it is an empty answer
    // and not a failure.
    if (!*text) return std::optional<Offer>();
    const auto manifest = parse_manifest(**text);
    if (!manifest) return manifest.failure();
    return choose_offer(*manifest, *running, settings.target_keys);
}

Result<std::filesystem::path> download_and_install(const UpdaterSettings& settings, const Offer& offer,
                                                   const std::filesystem::path& running_executable,
                                                   platform::Disk& disk, platform::Programs& programs,
                                                   const DownloadEvents& events) {
    // Everything that can be refused without the package is refused first.
    const auto installation = locate_installation(running_executable);
    if (!installation) return installation.failure();
    const auto key = parse_public_key(settings.public_key);
    if (!key) return key.failure();
    const auto signature = parse_signature(offer.package.signature);
    if (!signature) return signature.failure();
    // Held until the function returns. Locals are destroyed in reverse order, so the download
    // declared below is removed before the lock is let go.
    const auto lock = lock_installation(*installation, disk);
    if (!lock) return lock.failure();
    // Offered against the running version, but another process (or the
    // user's own install) may have put this version or a newer one in place
    // while this one waited.
    if (current_is_at_least(*installation, offer.version)) {
        events.finished();
        return installation->program();
    }

    const auto download = new_download_path(*installation);
    // Set up before the download starts, so a partly written file is removed as well.
    const RemovedOnExit remove_download(download);
    if (auto fetched = download_package(offer.package.url, download, settings.package_size_limit,
                                        settings.package_deadline, events, settings.network);
        !fetched) {
        return fetched.failure();
    }
    // Opened once: what is unpacked is what was verified.
    auto package = PackageFile::open(download);
    if (!package) return package.failure();
    if (auto verified = verify_package(*key, *signature, *package, settings.package_size_limit); !verified) {
        return verified.failure();
    }
    // A matching signature proves only that the key signed these bytes with this comment.
    // Comparing the comment with the offer refuses a genuinely signed package of another release
    // that is served under this version.
    if (const auto expected = expected_trusted_comment(offer); signature->trusted_comment != expected) {
        return Failure{"the package was signed for another release: its trusted comment is \"" +
                       signature->trusted_comment + "\", expected \"" + expected + "\""};
    }
    return install_package(*installation, **lock, disk, programs, *package, offer.version, running_executable);
}

}  // namespace vantorel::update
