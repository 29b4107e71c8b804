/*
 * Turns request bodies into checked JSON values and writes JSON, errors and files as responses.
 * The parsing helpers return an Outcome whose error is ready for send_error, so a handler can stop
 * at the first refusal. Both parse functions end in an object, which the field readers then search
 * by key.
 */
#include "http.hpp"

#include <fstream>
#include <memory>

namespace devgw {

void send_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    // The replace handler swaps invalid UTF-8 for U+FFFD; the default one would throw from dump.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void send_json(httplib::Response& res, int status, const ojson& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, ojson::error_handler_t::replace), "application/json");
}

void send_error(httplib::Response& res, const ApiError& error) {
    send_json(res, error.status, json{{"detail", error.detail}});
}

std::string default_detail(int status) {
    switch (status) {
        case 400: return "请求格式不正确。";
        case 401: return "invalid_token";
        case 403: return "没有权限执行该操作。";
        case 404: return "请求的资源不存在。";
        case 405: return "不支持该请求方法。";
        case 408: return "请求超时。";
        case 413: return "请求体过大。";
        case 414: return "请求地址过长。";
        case 500: return "服务内部错误，请稍后重试。";
        default: return "请求失败";
    }
}

Outcome<json> parse_object(const std::string& body) {
    // Checked before parsing, so an oversized body costs no parse work.
    if (body.size() > kMaxJsonBody) return ApiError{413, "请求体过大。"};
    // With exceptions off, a syntax error yields a discarded value, tested next.
    json value = json::parse(body, nullptr, false);
    if (value.is_discarded()) return bad_request("请求体不是有效的 JSON。");
    if (!value.is_object()) return bad_request("请求体必须是 JSON 对象。");
    return value;
}

Outcome<json> parse_optional_object(const std::string& body) {
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) return json::object();
    return parse_object(body);
}

Outcome<std::string> require_text(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return bad_request(std::string("缺少字段 ") + key + "。");
    if (!it->is_string()) return bad_request(std::string("字段 ") + key + " 必须是文本。");
    return it->get<std::string>();
}

Outcome<std::optional<std::string>> optional_text(const json& object, const char* key) {
    const auto it = object.find(key);
    // A missing key and an explicit null both count as not given; an empty string is still a
    // value.
    if (it == object.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return bad_request(std::string("字段 ") + key + " 必须是文本。");
    return std::optional<std::string>{it->get<std::string>()};
}

Outcome<std::int64_t> require_integer(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return bad_request(std::string("缺少字段 ") + key + "。");
    if (it->is_number_integer()) return it->get<std::int64_t>();
    // Identifiers are opaque to the client, so a numeric text is accepted too.
    if (it->is_string()) {
        const std::string text = it->get<std::string>();
        std::size_t used = 0;
        try {
            const long long value = std::stoll(text, &used);
            // The whole text must be used: "42" gives 42, but "42x" stops after two of three
            // characters and is refused. Text that is no number or overflows throws, and ends in
            // the same refusal.
            if (used == text.size()) return static_cast<std::int64_t>(value);
        } catch (const std::exception&) {
        }
    }
    return bad_request(std::string("字段 ") + key + " 必须是整数。");
}

std::string raw_header(const httplib::Request& req, const std::string& name) {
    const auto it = req.headers.find(name);
    // With a repeated header, this yields just one of its values.
    return it == req.headers.end() ? std::string() : it->second;
}

std::string path_arg(const httplib::Request& req, std::size_t n) {
    // Index 0 is the whole matched path, so captured groups start at 1. An index out of range
    // gives an empty string.
    return n < req.matches.size() ? req.matches[n].str() : std::string();
}

bool stream_file(httplib::Response& res, const std::filesystem::path& file, const std::string& mime_type) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return false;
    // The provider runs after this function has returned, and std::function needs a copyable
    // callable, so the stream is shared with the lambda.
    auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
    res.status = 200;
    res.set_content_provider(static_cast<std::size_t>(size), mime_type,
                             [stream](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 char buf[64 * 1024];
                                 stream->seekg(static_cast<std::streamoff>(offset));
                                 // Sends at most 64 KiB per call and relies on being called again
                                 // with a new offset: 150000 bytes go out as 65536, 65536 and
                                 // 18928.
                                 stream->read(buf, static_cast<std::streamsize>(std::min(length, sizeof buf)));
                                 const auto got = stream->gcount();
                                 // The size was announced up front, so a file that has since
                                 // shrunk cannot be completed; false aborts the transfer.
                                 if (got <= 0) return false;
                                 sink.write(buf, static_cast<std::size_t>(got));
                                 return true;
                             });
    return true;
}

}  // namespace devgw
