#pragma once
// The relay commands: upload_asset_native and post_json_native, each on a
// background thread of its own, so neither the window nor another relay call
// ever waits for one.

#include <vector>

#include "bridge/commands.hpp"
#include "core/result.hpp"
#include "relay/records.hpp"

namespace vantorel::relay {

// What the commands do: the relay, or a fake in tests. Called from worker
// threads, any number at once.
class RelayBodies {
public:
    virtual ~RelayBodies() = default;
    virtual Result<RelayUploadResponse> upload_asset_native(const UploadAssetArgs& args) const = 0;
    virtual Result<RelayResponse> post_json_native(const PostJsonArgs& args) const = 0;
};

// `bodies` must outlive the table and every call in flight.
std::vector<bridge::Command> commands(const RelayBodies& bodies);

}  // namespace vantorel::relay
