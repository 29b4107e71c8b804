/*
 * Connects the page's update requests to the updater's functions. A check stores its offer under
 * the version text it returns, and an install accepts only a text found there, so a check must
 * come first. The mutex covers the stored offers and the installed path, and is not held during
 * network or disk work.
 */
#include "update/service.hpp"

#include "update/installation.hpp"

namespace vantorel::update {

Result<std::optional<std::string>> UpdateService::check_update(std::chrono::milliseconds timeout) {
    auto offer = check_for_update(settings_, timeout);
    if (!offer) return offer.failure();
    if (!*offer) return std::optional<std::string>();
    std::string version = (*offer)->version.text();
    const std::lock_guard lock(mutex_);
    offers_.insert_or_assign(version, std::move(**offer));
    return std::optional<std::string>(std::move(version));
}

Result<void> UpdateService::download_and_install(const std::string& version, const DownloadEvents& events) {
    // Copied out under the lock, so a check on another thread may replace the map entry while this
    // download runs.
    std::optional<Offer> offer;
    {
        const std::lock_guard lock(mutex_);
        if (const auto found = offers_.find(version); found != offers_.end()) offer = found->second;
    }
    if (!offer) return Failure{"no update to version " + version + " was offered; check for updates first"};
    if (!running_program_) return Failure{kNotInstalled};
    auto program = update::download_and_install(settings_, *offer, *running_program_, disk_, programs_, events);
    if (!program) return program.failure();
    const std::lock_guard lock(mutex_);
    installed_ = std::move(*program);
    return {};
}

std::optional<std::filesystem::path> UpdateService::restart_program() const {
    {
        const std::lock_guard lock(mutex_);
        if (installed_) return installed_;
    }
    std::error_code error;
    // With the error-code overload a failed lookup also answers false, so a path that cannot be
    // examined is treated like a removed file.
    if (!running_program_ || std::filesystem::exists(*running_program_, error)) return std::nullopt;
    const auto installation = locate_installation(*running_program_);
    if (!installation || !std::filesystem::exists(installation->program(), error)) return std::nullopt;
    return installation->program();
}

}  // namespace vantorel::update
