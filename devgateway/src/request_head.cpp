/*
 * Turns the raw text of a request head into a RequestHead, or into the error to answer with, and
 * writes a head back out with a new length. parse_head checks the size, then read_fields splits
 * the text into request line and fields, and read_framing works out the body length and encodings
 * from those fields. Each stage runs only if the one before it passed. rebuild_head works from the
 * stored raw lines, so fields it keeps retain their spelling and order.
 */
#include "request_head.hpp"

#include <algorithm>
#include <cctype>

#include "util.hpp"

namespace devgw {

namespace {

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool is_token_char(unsigned char ch) {
    return std::isalnum(ch) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(ch)) != std::string_view::npos;
}

// Tab is the one control character allowed in a value; bytes from 0x80 up pass.
bool is_field_value(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto ch = static_cast<unsigned char>(c);
        return (ch < 0x20 && ch != '\t') || ch == 0x7f;
    });
}

// Stored lines have all passed the colon check in read_fields, so the name ends at the first
// colon.
std::string_view field_name(std::string_view line) { return line.substr(0, line.find(':')); }

std::string trim_blanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

ApiError malformed() { return bad_request("请求头格式不正确。"); }

// Reads the request line and the fields; the body framing is checked after.
std::optional<ApiError> read_fields(std::string_view text, const HeadLimits& limits, RequestHead& h) {
    // Without this, the closing blank line would be read as a field with no colon and the head
    // refused.
    if (text.size() >= 4 && text.substr(text.size() - 4) == "\r\n\r\n") text.remove_suffix(4);
    std::size_t start = 0;
    bool first = true;
    while (start <= text.size()) {
        // The last line has no CRLF after the trim, so npos is cut to the text size; start then
        // lands past the end and the loop stops.
        const auto end = std::min(text.find("\r\n", start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 2;
        // A lone CR or LF would split lines differently for the HTTP library.
        if (line.find_first_of("\r\n") != std::string_view::npos) return malformed();
        if (first) {
            first = false;
            h.request_line = std::string(line);
            const auto sp1 = line.find(' ');
            const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
            // Both spaces must exist with text before the first and between the two. "GET /a?x=1
            // HTTP/1.1" gives sp1 = 3 and sp2 = 10, so the target is "/a?x=1" and the path "/a".
            if (sp1 == 0 || sp2 == std::string_view::npos || sp2 == sp1 + 1) return malformed();
            h.method = std::string(line.substr(0, sp1));
            const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
            h.path = std::string(target.substr(0, target.find('?')));
            continue;
        }
        // Checked before adding: with a limit of 100, the 101st field is refused.
        if (h.lines.size() == limits.max_fields) return ApiError{431, "请求头字段过多。"};
        const auto colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) return malformed();
        const std::string_view name = line.substr(0, colon);
        // Blanks are not token characters, so this also refuses "Host : x" and continuation lines
        // that start with a space.
        if (!std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); }))
            return malformed();
        const std::string_view value = line.substr(colon + 1);
        if (!is_field_value(value)) return malformed();
        h.lines.emplace_back(line);
        h.headers.emplace(std::string(name), trim_blanks(value));
    }
    return std::nullopt;
}

// Relies on headers being complete, because repeated and conflicting fields are judged across the
// whole set.
std::optional<ApiError> read_framing(RequestHead& h) {
    int transfer_encodings = 0;
    std::vector<std::string> encodings;
    for (const auto& [name, value] : h.headers) {
        if (same_name(name, "Content-Length")) {
            // Eighteen digits stay below 2^64, so stoull cannot overflow. Signs, blanks inside the
            // number and lists such as "5, 5" fail the digit test.
            const bool digits = !value.empty() && value.size() <= 18 &&
                                std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (!digits) return bad_request("请求头 Content-Length 无效。");
            const std::uint64_t length = std::stoull(value);
            // Repeated lengths pass if they are equal as numbers; rebuild_head later replaces them
            // all with a single field.
            if (h.content_length && *h.content_length != length)
                return bad_request("请求头 Content-Length 重复且不一致。");
            h.content_length = length;
        } else if (same_name(name, "Transfer-Encoding")) {
            ++transfer_encodings;
            // The whole value must be "chunked", so "gzip, chunked" is refused; a second
            // Transfer-Encoding field is refused after the loop.
            if (!same_name(value, "chunked")) return bad_request("不支持该 Transfer-Encoding。");
            h.chunked = true;
        } else if (same_name(name, "Content-Encoding")) {
            encodings.push_back(to_lower(value));
        } else if (same_name(name, "Expect")) {
            h.expects_continue = same_name(value, "100-continue");
        }
    }
    if (transfer_encodings > 1) return bad_request("不支持该 Transfer-Encoding。");
    if (h.chunked && h.content_length)
        return bad_request("请求不能同时使用 Content-Length 和 Transfer-Encoding。");
    // A lone "identity" leaves content_encoding empty, the same as no field at all.
    if (encodings.size() == 1 && encodings.front() != "identity") h.content_encoding = encodings.front();
    if (encodings.size() > 1) {
        // Several fields become one comma-separated string, such as "gzip, br"; here "identity" is
        // kept as an entry.
        for (const auto& e : encodings) h.content_encoding += (h.content_encoding.empty() ? "" : ", ") + e;
    }
    return std::nullopt;
}

}  // namespace

std::size_t find_head_end(std::string_view buffer) {
    const auto at = buffer.find("\r\n\r\n");
    return at == std::string_view::npos ? at : at + 4;
}

ParsedHead parse_head(std::string_view text, const HeadLimits& limits) {
    ParsedHead out;
    // Exactly max_bytes still passes. Above it nothing is parsed, so the returned head is empty.
    if (text.size() > limits.max_bytes) {
        out.error = ApiError{431, "请求头过大。"};
        return out;
    }
    out.error = read_fields(text, limits, out.head);
    // After a field error the framing members keep their defaults, so they say nothing about the
    // body.
    if (!out.error) out.error = read_framing(out.head);
    return out;
}

std::string rebuild_head(const RequestHead& head, std::uint64_t content_length, bool drop_encoding,
                         bool drop_expect) {
    std::string out = head.request_line + "\r\n";
    for (const auto& line : head.lines) {
        const std::string_view name = field_name(line);
        if (same_name(name, "Content-Length") || (drop_encoding && same_name(name, "Content-Encoding")) ||
            (drop_expect && same_name(name, "Expect")))
            continue;
        out += line + "\r\n";
    }
    // Written even for a length of 0, and only after every old Content-Length was skipped, so the
    // new head carries exactly one.
    out += "Content-Length: " + std::to_string(content_length) + "\r\n\r\n";
    return out;
}

}  // namespace devgw
