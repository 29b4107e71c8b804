#pragma once
// The two gateway calls the host makes on the page's behalf: the asset upload
// and the JSON POST (task creation). Each call is self-contained and may run
// on any thread, any number at once; the answer's status is reported, never
// judged. A failure means no complete answer was obtained.

#include "core/result.hpp"
#include "main/command_records.hpp"
#include "relay/proxy.hpp"

namespace vantorel::relay {

// POSTs the file's bytes to "<gatewayUrl>/api/v1/assets", streamed from disk.
Result<RelayUploadResponse> upload_asset(const UploadAssetArgs& args);
Result<RelayUploadResponse> upload_asset(const UploadAssetArgs& args, const EnvironmentLookup& environment);

// POSTs the JSON text, as given, to "<gatewayUrl>/<path>".
Result<RelayResponse> post_json(const PostJsonArgs& args);
Result<RelayResponse> post_json(const PostJsonArgs& args, const EnvironmentLookup& environment);

}  // namespace vantorel::relay
