#pragma once
// The bytes of a request body, read on demand so that a large file is
// streamed from disk rather than held in memory.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/result.hpp"

namespace vantorel::relay {

class RequestBody {
public:
    virtual ~RequestBody() = default;

    // The length announced in Content-Length, fixed when the body is opened.
    virtual std::uint64_t size() const = 0;

    // Copies bytes starting at `offset` into `buffer`; 0 only at the end of
    // the data. Reads are positioned, so a redirect can send the body again.
    virtual Result<std::size_t> read_at(std::uint64_t offset, std::span<char> buffer) = 0;
};

std::unique_ptr<RequestBody> bytes_body(std::string bytes);

// A regular file is streamed; anything else that can be read (a pipe, a
// device) is read whole first, because only then is its length known.
// Fails with the operating system's text when the file cannot be opened or
// is a folder.
Result<std::unique_ptr<RequestBody>> file_body(const std::string& path);

}  // namespace vantorel::relay
