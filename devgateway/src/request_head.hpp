#pragma once
// The head of an HTTP/1.1 request as the connection layer sees it before the
// HTTP library does: where it ends, whether it stays within bounds, and how
// its body is framed. Anything the library would read differently from this
// parser (conflicting lengths, bare line feeds, odd field names) is refused
// here, so both always agree on where a request ends.

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outcome.hpp"

namespace devgw {

struct HeadLimits {
    std::size_t max_bytes = 32 * 1024;
    std::size_t max_fields = 100;
};

struct RequestHead {
    std::string request_line;
    std::string method;
    std::string path;  // the target without its query, as sent
    std::vector<std::string> lines;  // the header fields, as sent
    httplib::Headers headers;
    std::optional<std::uint64_t> content_length;
    bool chunked = false;
    std::string content_encoding;  // lower case; empty for none or identity
    bool expects_continue = false;

    bool has_body() const { return chunked || content_length.value_or(0) > 0; }
};

struct ParsedHead {
    RequestHead head;              // as much as could be read, also on error
    std::optional<ApiError> error;  // the answer a refused head gets
};

// Offset just past the blank line that ends the head, or npos.
std::size_t find_head_end(std::string_view buffer);

// Parses a whole head, blank line included.
ParsedHead parse_head(std::string_view text, const HeadLimits& limits);

// The head to hand on: the request line and the fields as sent, without
// Content-Encoding and Expect when asked, and with a new Content-Length.
std::string rebuild_head(const RequestHead& head, std::uint64_t content_length, bool drop_encoding,
                         bool drop_expect);

}  // namespace devgw
