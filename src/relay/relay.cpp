/*
 * Carries out the gateway calls and shapes their answers for the page. Each call builds a URL and
 * headers from its arguments, hands them to post or get with the shared rules_ and hosts_, and
 * turns the answer into a record of status, text body and content type. Failures pass through
 * unchanged, and no status is treated as one. The methods are const and keep nothing between
 * calls.
 */
#include "relay/relay.hpp"

#include "core/media_types.hpp"
#include "core/path_text.hpp"
#include "core/utf8.hpp"
#include "relay/gateway_url.hpp"
#include "relay/response_text.hpp"
#include "relay/transfer.hpp"

namespace vantorel::relay {

// ordered_json keeps insertion order, so the members are written as status, body, contentType.
nlohmann::ordered_json to_json(const RelayResponse& response) {
    nlohmann::ordered_json out;
    out["status"] = response.status;
    out["body"] = response.body;
    out["contentType"] = response.content_type;
    return out;
}

nlohmann::ordered_json to_json(const RelayUploadResponse& response) {
    // Built on the plain response, so a member added there appears here as well, ahead of
    // sizeBytes.
    auto out = to_json(RelayResponse{response.status, response.body, response.content_type});
    out["sizeBytes"] = response.size_bytes;
    return out;
}

Result<RelayUploadResponse> Relay::upload_asset(const UploadAssetArgs& args, const TransferControl& control) const {
    // The file comes first: an unreadable file is reported as such even when
    // the URL is bad too, and nothing is sent.
    auto body = files_.open_for_reading(paths::from_text(args.file_path));
    if (!body) return body.failure();
    // `body` owns the open file and stays in this frame until the upload has returned, so passing
    // a reference is enough.
    return upload_asset(args, **body, control);
}

Result<RelayUploadResponse> Relay::upload_asset(const UploadAssetArgs& args, platform::ReadableFile& file,
                                                const TransferControl& control) const {
    // args.file_path serves only to choose the media type here; the bytes come from `file`.
    auto answer = post(Outgoing{asset_upload_url(args.gateway_url),
                                {{"Authorization", "Bearer " + args.access_token},
                                 {"Content-Type", media_type_for_path(args.file_path)},
                                 {"X-File-Name", args.file_name_override},
                                 {"X-Asset-Kind", args.asset_kind}},
                                file},
                       rules_, hosts_, control);
    if (!answer) return answer.failure();
    // The body may hold any bytes, but JSON strings must be UTF-8, and nlohmann's dump throws by
    // default when they are not; hence utf8::lossy. The size is that of the file sent, not a
    // figure from the gateway.
    return RelayUploadResponse{answer->status, utf8::lossy(answer->body), visible_content_type(answer->content_type),
                               file.size()};
}

Result<RelayResponse> Relay::post_json(const PostJsonArgs& args) const {
    // Kept in a local because post is given only *payload, which must exist until it returns. The
    // text is not parsed, so malformed JSON is sent as it is.
    const auto payload = platform::bytes_file(args.payload_json);
    auto answer = post(Outgoing{gateway_path_url(args.gateway_url, args.path),
                                {{"Authorization", "Bearer " + args.access_token},
                                 {"Content-Type", "application/json"}},
                                *payload},
                       rules_, hosts_);
    if (!answer) return answer.failure();
    return RelayResponse{answer->status, utf8::lossy(answer->body), visible_content_type(answer->content_type)};
}

Result<RelayResponse> Relay::get_json(const GetJsonArgs& args) const {
    auto answer = get(gateway_path_url(args.gateway_url, args.path),
                      {{"Authorization", "Bearer " + args.access_token}, {"Content-Type", "application/json"}}, rules_,
                      hosts_);
    if (!answer) return answer.failure();
    return RelayResponse{answer->status, utf8::lossy(answer->body), visible_content_type(answer->content_type)};
}

}  // namespace vantorel::relay
