/*
 * Unpacks a compressed request body in 16 KiB steps, refusing unknown encodings, damaged data and
 * output beyond the caller's limit.
 */
#include "inflate.hpp"

#include <zlib.h>

#include <memory>

namespace devgw {

namespace {

struct InflateEnd {
    void operator()(z_stream* z) const { inflateEnd(z); }
};

}  // namespace

Outcome<std::string> inflate_body(std::string_view body, const std::string& encoding, std::size_t limit) {
    if (encoding != "gzip" && encoding != "x-gzip" && encoding != "deflate")
        return ApiError{415, "不支持该请求体编码：" + encoding + "。"};
    z_stream z{};
    // 32 + 15: take a gzip or a zlib wrapper, whichever the data has.
    if (inflateInit2(&z, 32 + 15) != Z_OK) return ApiError{500, "服务内部错误，请稍后重试。"};
    // Set up only after a successful init, so each later return frees zlib's state.
    std::unique_ptr<z_stream, InflateEnd> guard(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    std::string out;
    char buf[16384];
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        const int rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
        // Tested after every step, so a tiny body that expands hugely overshoots the limit by at
        // most 16384 bytes.
        if (out.size() > limit) return ApiError{413, "请求体过大。"};
        if (rc == Z_STREAM_END) return out;
        // Input used up with output room left means the data was cut short; a full buffer just
        // needs another round.
        if (rc != Z_OK || (z.avail_in == 0 && z.avail_out != 0)) return bad_request("请求体无法解压。");
    }
}

}  // namespace devgw
