/*
 * Fetches the update manifest into memory and the release package into a new file. Both go through
 * http_get with two handlers: `head` judges the status and announced length, and `data` takes the
 * chunks; either returns false to stop the transfer. The package download notes its reason in
 * `fault` before stopping, since the outcome itself merely says it was stopped.
 */
#include "update/download.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "core/os_error.hpp"
#include "update/manifest.hpp"

namespace vantorel::update {
namespace {

struct FileClose {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

Failure download_failure(const std::string& reason) {
    return Failure{"the release package could not be downloaded: " + reason};
}

Failure too_large(std::uint64_t limit) {
    return Failure{"the release package is larger than the limit of " + std::to_string(limit) + " bytes"};
}

bool is_success(int status) { return status >= 200 && status < 300; }

}  // namespace

Result<std::optional<std::string>> fetch_manifest(const std::string& url, std::chrono::milliseconds timeout,
                                                  const net::ConnectionRules& rules) {
    std::string body;
    GetHandlers handlers;
    handlers.head = [](int status, std::optional<std::uint64_t> length) {
        return is_success(status) && (!length || *length <= kManifestSizeLimit);
    };
    handlers.data = [&](std::span<const char> chunk) {
        // The announced length may be absent, so the limit is applied again to what really
        // arrives.
        if (body.size() + chunk.size() > kManifestSizeLimit) return false;
        body.append(chunk.data(), chunk.size());
        return true;
    };
    const auto outcome = http_get(url, handlers, rules, timeout);
    if (outcome.kind != GetOutcome::Kind::complete) return Failure{kNoValidManifest};
    // Status 204 means there is no manifest and gives an empty optional; another success with no
    // content gives an empty string.
    if (outcome.status == 204) return std::optional<std::string>();
    return std::optional<std::string>(std::move(body));
}

Result<void> download_package(const std::string& url, const std::filesystem::path& destination,
                              std::uint64_t size_limit, std::chrono::milliseconds deadline,
                              const DownloadEvents& events, const net::ConnectionRules& rules) {
    // "x": never write into a file that is already there.
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(destination.c_str(), "wbx"));
    // Returning here leaves an existing file alone; the removal further down is reached only once
    // this call has created the file.
    if (!file) return os_failure(errno);
    std::optional<Failure> fault;
    std::uint64_t received = 0;

    GetHandlers handlers;
    handlers.head = [&](int status, std::optional<std::uint64_t> length) {
        if (!is_success(status)) {
            fault = download_failure("the server answered with status " + std::to_string(status));
            return false;
        }
        if (length && *length > size_limit) {
            fault = too_large(size_limit);
            return false;
        }
        // Reported after both checks, so a refused answer never counts as started.
        events.started(length);
        return true;
    };
    handlers.data = [&](std::span<const char> chunk) {
        // Tested before writing, so the file stays within the limit: with a limit of 100 and 90
        // received, a chunk of 20 stops the transfer at 90.
        if (received + chunk.size() > size_limit) {
            fault = too_large(size_limit);
            return false;
        }
        if (std::fwrite(chunk.data(), 1, chunk.size(), file.get()) != chunk.size()) {
            fault = os_failure(errno);
            return false;
        }
        received += chunk.size();
        events.progress(chunk.size());
        return true;
    };
    const auto outcome = http_get(url, handlers, rules, deadline);

    // Buffered data may fail to reach the file only now, for example on a full disk. Each errno is
    // saved at once because the next call may change it, and release() keeps the owner from
    // closing the file twice.
    const bool flushed = std::fflush(file.get()) == 0;
    const int flush_error = errno;
    const bool closed = std::fclose(file.release()) == 0;
    const int close_error = errno;
    Result<void> result;
    // The transfer's own failure is preferred to a flush or close error. For a failed transfer, a
    // status that is neither 0 nor a success says more than the general reason.
    if (outcome.kind == GetOutcome::Kind::stopped) {
        result = fault ? *fault : download_failure("the transfer was stopped");
    } else if (outcome.kind == GetOutcome::Kind::failed) {
        result = outcome.status != 0 && !is_success(outcome.status)
                     ? download_failure("the server answered with status " + std::to_string(outcome.status))
                     : download_failure(outcome.reason);
    } else if (!is_success(outcome.status)) {
        result = download_failure("the server answered with status " + std::to_string(outcome.status));
    } else if (!flushed || !closed) {
        result = os_failure(!flushed ? flush_error : close_error);
    }
    // `result` starts as a success, so it is a failure just when a branch above set one. The
    // partial file is then removed and `finished` is not called.
    if (!result) {
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);
        return result;
    }
    events.finished();
    return {};
}

}  // namespace vantorel::update
