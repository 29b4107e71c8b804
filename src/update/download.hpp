#pragma once
// The two transfers of an update: the manifest into memory, the package
// into a file.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "update/http_get.hpp"

namespace vantorel::update {

// The manifest's text; nothing on a 204 answer. Every other failure, time-out
// included, is kNoValidManifest.
Result<std::optional<std::string>> fetch_manifest(const std::string& url, std::chrono::milliseconds timeout,
                                                  const net::ConnectionRules& rules);

struct DownloadEvents {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::uint64_t chunk_length)> progress;
    std::function<void()> finished;
};

// Streams the package into `destination`, a file that must not exist yet,
// giving up once `deadline` has passed since the request, however steadily
// the bytes still trickle in.
// Events come in order: started once the answer's head is in, progress for
// every piece, finished when the whole body is on disk. On any failure the
// file is removed and finished is never sent.
Result<void> download_package(const std::string& url, const std::filesystem::path& destination,
                              std::uint64_t size_limit, std::chrono::milliseconds deadline,
                              const DownloadEvents& events, const net::ConnectionRules& rules);

}  // namespace vantorel::update
