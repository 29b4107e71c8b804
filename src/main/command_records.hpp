#pragma once
// Records that cross the command bridge. Member names on the JSON side are
// fixed by the front end; see command_json.cpp for the encoding.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

struct AuthState {
    std::string user_id;
    std::string access_token;
    std::string refresh_token;

    bool operator==(const AuthState&) const = default;
};

struct LocalFilePayload {
    std::string file_name;
    std::string original_file_name;
    std::string mime_type;
    std::vector<std::uint8_t> bytes;
};

struct RelayResponse {
    int status = 0;
    std::string body;
    std::string content_type;  // "contentType" on the wire
};

struct RelayUploadResponse {
    int status = 0;
    std::string body;
    std::string content_type;
    std::uint64_t size_bytes = 0;  // "sizeBytes" on the wire
};

struct UploadAssetArgs {
    std::string gateway_url;
    std::string access_token;
    std::string file_path;
    std::string file_name_override;
    std::string asset_kind;
};

struct PostJsonArgs {
    std::string gateway_url;
    std::string access_token;
    std::string path;
    std::string payload_json;
};

}  // namespace vantorel
