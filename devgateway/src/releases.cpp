/*
 * Serves the release manifest and package files from ctx.settings.releases_dir over two GET
 * routes. Both handlers check that the file exists and then hand it to serve_file, which answers
 * 404 if stream_file reports failure. They hold ctx by reference, so it must outlive the server.
 */
#include "releases.hpp"

#include "http.hpp"

namespace devgw {

namespace {

bool plain_file_name(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (unsigned char ch : name)
        if (ch < 0x20 || ch == '/' || ch == '\\' || ch == 0x7f) return false;
    // Names with a leading dot, say ".partial", get the same 404 as an absent file.
    return name.front() != '.';
}

void serve_file(httplib::Response& res, const std::filesystem::path& file, const std::string& mime) {
    if (!stream_file(res, file, mime)) send_error(res, not_found("文件不存在。"));
}

}  // namespace

void register_release_routes(httplib::Server& server, Context& ctx) {
    server.Get("/latest.json", [&ctx](const httplib::Request&, httplib::Response& res) {
        const auto& dir = ctx.settings.releases_dir;
        std::error_code ec;
        // No manifest means nothing is offered, which the updater reads from 204.
        if (dir.empty() || !std::filesystem::is_regular_file(dir / "latest.json", ec)) {
            res.status = 204;
            return;
        }
        res.set_header("Cache-Control", "no-store");
        serve_file(res, dir / "latest.json", "application/json");
    });

    server.Get(R"(/releases/([^/]+))", [&ctx](const httplib::Request& req, httplib::Response& res) {
        const std::string name = path_arg(req, 1);
        const auto& dir = ctx.settings.releases_dir;
        std::error_code ec;
        // The name is checked before the path is built, since an absolute name would replace dir.
        // With ec, a file system error reads as a missing file instead of throwing.
        if (dir.empty() || !plain_file_name(name) || !std::filesystem::is_regular_file(dir / name, ec))
            return send_error(res, not_found("文件不存在。"));
        serve_file(res, dir / name, "application/octet-stream");
    });
}

}  // namespace devgw
