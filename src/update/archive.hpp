#pragma once
// Unpacking a release package (a gzip-compressed tar) without letting it
// reach outside the folder it is unpacked into.

#include <filesystem>

#include "core/result.hpp"
#include "update/package_file.hpp"

namespace vantorel::update {

// Unpacks `package`, from its first byte, into the existing folder `into`.
// Refuses, and stops at, the first entry with an absolute path or a ".."
// component, a symbolic link (a release has none, and a chain of them can
// lead anywhere), a hard link to anything but a file unpacked before it, or
// a device file, FIFO or socket. What was unpacked before a failure stays;
// the caller discards `into`. Set-id bits and write permission for others
// are never restored.
Result<void> extract_package(PackageFile& package, const std::filesystem::path& into);

}  // namespace vantorel::update
