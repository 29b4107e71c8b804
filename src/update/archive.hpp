#pragma once
// Unpacking a release package (a gzip-compressed tar) without letting it
// reach outside the folder it is unpacked into.

#include <filesystem>

#include "core/result.hpp"

namespace vantorel::update {

// Unpacks `package` into the existing folder `into`. Refuses, and stops at,
// the first entry with an absolute path or a ".." component, a symbolic or
// hard link that leads outside `into`, or a device file, FIFO or socket.
// What was unpacked before a failure stays; the caller discards `into`.
// Set-id bits and write permission for others are never restored.
Result<void> extract_package(const std::filesystem::path& package, const std::filesystem::path& into);

}  // namespace vantorel::update
