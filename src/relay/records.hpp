#pragma once
// What the relay commands take and answer. Member names on the JSON side
// are camelCase, as the page passes and reads them.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace vantorel::relay {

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

struct GetJsonArgs {
    std::string gateway_url;
    std::string access_token;
    std::string path;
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

nlohmann::ordered_json to_json(const RelayResponse& response);
// RelayResponse's members, then sizeBytes.
nlohmann::ordered_json to_json(const RelayUploadResponse& response);

}  // namespace vantorel::relay
