#include "relay/relay.hpp"

#include "files/media_types.hpp"
#include "relay/gateway_url.hpp"
#include "relay/request_body.hpp"
#include "relay/response_text.hpp"
#include "relay/transfer.hpp"

namespace vantorel::relay {

Result<RelayUploadResponse> upload_asset(const UploadAssetArgs& args) {
    return upload_asset(args, process_environment());
}

Result<RelayUploadResponse> upload_asset(const UploadAssetArgs& args,
                                         const EnvironmentLookup& environment) {
    // The file comes first: an unreadable file is reported as such even when
    // the URL is bad too, and nothing is sent.
    auto body = file_body(args.file_path);
    if (!body) return body.failure();
    RequestBody& file = **body;
    auto answer = post(Outgoing{asset_upload_url(args.gateway_url),
                                {{"Authorization", "Bearer " + args.access_token},
                                 {"Content-Type", files::media_type_for_path(args.file_path)},
                                 {"X-File-Name", args.file_name_override},
                                 {"X-Asset-Kind", args.asset_kind}},
                                file},
                       environment);
    if (!answer) return answer.failure();
    return RelayUploadResponse{answer->status, decode_utf8_lossy(answer->body),
                               visible_content_type(answer->content_type), file.size()};
}

Result<RelayResponse> post_json(const PostJsonArgs& args) {
    return post_json(args, process_environment());
}

Result<RelayResponse> post_json(const PostJsonArgs& args, const EnvironmentLookup& environment) {
    const auto payload = bytes_body(args.payload_json);
    auto answer = post(Outgoing{gateway_path_url(args.gateway_url, args.path),
                                {{"Authorization", "Bearer " + args.access_token},
                                 {"Content-Type", "application/json"}},
                                *payload},
                       environment);
    if (!answer) return answer.failure();
    return RelayResponse{answer->status, decode_utf8_lossy(answer->body),
                         visible_content_type(answer->content_type)};
}

}  // namespace vantorel::relay
