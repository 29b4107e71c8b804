/*
 * Receives an asset as a raw request body, writes it to disk as it arrives and records it in the
 * database. The handler checks the caller, name, kind and declared size before it reads the body,
 * then streams into a temporary file, renames that to the asset's id and inserts the row last. A
 * row therefore never points to a half-written file. Failures after the temporary file is open
 * remove it again, and answers given while body bytes may still be unread also close the
 * connection.
 */
#include "assets.hpp"

#include <cstdio>
#include <memory>

#include "auth.hpp"
#include "http.hpp"

namespace devgw {

namespace {

// Closes the file if an exception leaves the handler during the upload; the normal path releases
// the pointer and closes by hand to see the result.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Picks the largest unit that divides the limit evenly, so nothing is rounded: 2147483648 gives "2
// GiB", 1610612736 gives "1536 MiB", and 1500 is shown in bytes.
std::string limit_text(std::uint64_t bytes) {
    if (bytes >= (1ull << 30) && bytes % (1ull << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (1ull << 20) && bytes % (1ull << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " 字节";
}

}  // namespace

std::optional<ApiError> check_upload_name(const std::string& name) {
    if (name.empty()) return bad_request("缺少请求头 X-File-Name。");
    if (name.size() > 255) return bad_request("文件名过长，最多 255 个字节。");
    // Read as unsigned so that UTF-8 bytes from 0x80 up pass; as signed chars they would be
    // negative and count as control characters.
    for (unsigned char ch : name)
        if (ch < 0x20 || ch == 0x7f) return bad_request("文件名包含控制字符。");
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        return bad_request("文件名不能包含路径。");
    if (name == "." || name == ".." || name.find("..") == 0) return bad_request("文件名不能指向上级目录。");
    return std::nullopt;
}

void register_asset_routes(httplib::Server& server, Context& ctx) {
    server.Post("/api/v1/assets", [&ctx](const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& content_reader) {
        // Any early answer leaves the body unread: close the connection so the
        // rest of it is never taken for a next request.
        auto refuse = [&res](const ApiError& error) {
            res.set_header("Connection", "close");
            send_error(res, error);
        };
        auto user = authenticate(ctx, req);
        if (!user) return refuse(user.error());
        const std::string name = raw_header(req, "X-File-Name");
        if (auto bad = check_upload_name(name)) return refuse(*bad);
        const std::string kind = req.get_header_value("X-Asset-Kind");
        if (kind != "image" && kind != "video" && kind != "audio")
            return refuse(bad_request("请求头 X-Asset-Kind 必须是 image、video 或 audio。"));
        if (req.is_multipart_form_data()) return refuse({415, "请直接上传文件内容，不要使用表单编码。"});
        const std::uint64_t limit = ctx.settings.max_upload_bytes;
        const std::string too_large = "文件过大，单个素材不能超过 " + limit_text(limit) + "。";
        if (req.has_header("Content-Length")) {
            const auto declared = req.get_header_value<std::uint64_t>("Content-Length");
            // A body slightly above the limit is let through to the reader, which can drain it and
            // answer on an intact connection. With a limit of 100 and an allowance of 10, a
            // declared 105 is read and then refused, while 111 is refused at once.
            if (declared > limit + kDrainAllowance) return refuse({413, too_large});
        }
        std::string mime = req.get_header_value("Content-Type");
        if (const auto semi = mime.find(';'); semi != std::string::npos) mime = trim(mime.substr(0, semi));
        if (mime.empty() || mime.size() > 127) mime = "application/octet-stream";

        const std::string id = random_id();
        // The temporary file sits in the same directory as its final name, so the rename does not
        // cross file systems.
        const auto tmp = ctx.assets_dir / (".upload-" + id);
        const auto final_path = ctx.assets_dir / id;
        File file(std::fopen(tmp.c_str(), "wb"));
        if (!file) return refuse({500, "素材暂时无法保存，请稍后重试。"});
        std::uint64_t received = 0;
        bool over = false, write_failed = false;
        const bool complete = content_reader([&](const char* data, std::size_t length) {
            received += length;
            // Past the limit, bytes are still counted but no longer written.
            if (received > limit) {
                over = true;
                return received <= limit + kDrainAllowance;  // drain a little, then give up
            }
            if (std::fwrite(data, 1, length, file.get()) != length) {
                write_failed = true;
                return false;
            }
            return true;
        });
        // Closed by hand because buffered data may reach the disk only now, so a full disk can
        // first show up in this result.
        const bool closed = std::fclose(file.release()) == 0;
        auto discard = [&] {
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
        };
        // Tested before complete, since giving up on an oversized body also leaves complete false
        // and would be reported as a broken upload. If the body was read to its end, the
        // connection can stay open.
        if (over) {
            discard();
            return complete ? send_error(res, {413, too_large}) : refuse({413, too_large});
        }
        if (!complete || write_failed || !closed) {
            discard();
            // A failed write also stops the reader, so our own failures are checked first and give
            // 500; only a body cut short by the client gives 400.
            return refuse({write_failed || !closed ? 500 : 400,
                           write_failed || !closed ? "素材暂时无法保存，请稍后重试。" : "上传内容不完整。"});
        }
        if (received == 0) {
            discard();
            return send_error(res, bad_request("上传内容为空。"));
        }
        if (!fsync_and_rename(tmp, final_path)) {
            discard();
            return send_error(res, {500, "素材暂时无法保存，请稍后重试。"});
        }
        const std::string now = ctx.now_iso();
        {
            // Taken only after the file is in place, so a slow upload does not hold a database
            // connection.
            auto c = ctx.db.conn();
            c.prepare("INSERT INTO assets(id, user_id, kind, file_name, mime_type, size_bytes, created_at) "
                      "VALUES(?,?,?,?,?,?,?)")
                .bind(1, id)
                .bind(2, user->id)
                .bind(3, kind)
                .bind(4, name)
                .bind(5, mime)
                .bind(6, static_cast<std::int64_t>(received))
                .bind(7, now)
                .run();
        }
        send_json(res, 200,
                  ojson{{"id", id},
                        {"file_name", name},
                        {"kind", kind},
                        {"mime_type", mime},
                        {"size_bytes", received},
                        {"created_at", now}});
    });
}

}  // namespace devgw
