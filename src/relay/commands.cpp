#include "relay/commands.hpp"

namespace vantorel::relay {

using bridge::Arguments;
using bridge::Placement;
using bridge::Work;
namespace args = bridge::args;

namespace {

// The members in table order; the first that does not decode ends the call.
Result<std::vector<std::string>> texts(const Arguments& in, std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (const char* name : names) {
        auto text = in.take(name, args::text);
        if (!text) return text.failure();
        out.push_back(std::move(text).value());
    }
    return out;
}

}  // namespace

std::vector<bridge::Command> commands(const RelayBodies& bodies) {
    return {
        {"upload_asset_native", Placement::worker,
         [&bodies](const Arguments& in) -> Result<Work> {
             auto decoded = texts(in, {"gatewayUrl", "accessToken", "filePath", "fileNameOverride", "assetKind"});
             if (!decoded) return decoded.failure();
             auto& v = decoded.value();
             UploadAssetArgs request{std::move(v[0]), std::move(v[1]), std::move(v[2]), std::move(v[3]),
                                     std::move(v[4])};
             return bridge::answer_with([&bodies, request = std::move(request)] {
                 return bridge::record_reply(bodies.upload_asset_native(request));
             });
         }},
        {"post_json_native", Placement::worker,
         [&bodies](const Arguments& in) -> Result<Work> {
             auto decoded = texts(in, {"gatewayUrl", "accessToken", "path", "payloadJson"});
             if (!decoded) return decoded.failure();
             auto& v = decoded.value();
             PostJsonArgs request{std::move(v[0]), std::move(v[1]), std::move(v[2]), std::move(v[3])};
             return bridge::answer_with(
                 [&bodies, request = std::move(request)] { return bridge::record_reply(bodies.post_json_native(request)); });
         }},
    };
}

}  // namespace vantorel::relay
