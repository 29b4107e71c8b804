#pragma once
// The relay commands: upload_asset_native, post_json_native and
// read_task_list_native, each on a background thread of its own, so neither
// the window nor another relay call ever waits for one; and cancel_upload,
// which stops an upload the page named with an uploadId. While such an upload
// runs, "upload-progress" events report it.
//
// read_task_list_native GETs the task list and answers with what changed since
// the list it read before (see task_list.hpp): {status, contentType, change}.
// An answer outside 2xx, or one that is not JSON, comes back whole as
// {status, body, contentType}, for the page to word as it words any other.
//
// watch_task_list_native polls the same list for the page, delayMs first and
// intervalMs between polls; it answers null at once, and "task-list-watch"
// events say when the page has something to do (see task_list_watch.hpp).
// stop_task_list_watch ends the watch the page named with its watchId, and a
// new watch ends the one before it.

#include <vector>

#include "bridge/commands.hpp"
#include "bridge/events.hpp"
#include "core/result.hpp"
#include "relay/records.hpp"
#include "relay/transfer_control.hpp"

namespace vantorel::relay {

// What the commands do: the relay, or a fake in tests. Called from worker
// threads, any number at once.
class RelayBodies {
public:
    virtual ~RelayBodies() = default;
    virtual Result<RelayUploadResponse> upload_asset_native(const UploadAssetArgs& args,
                                                            const TransferControl& control) const = 0;
    virtual Result<RelayResponse> post_json_native(const PostJsonArgs& args) const = 0;
    virtual Result<RelayResponse> get_json_native(const GetJsonArgs& args) const = 0;
};

// `bodies` and `events` must outlive the table and every call in flight.
std::vector<bridge::Command> commands(const RelayBodies& bodies, bridge::EventSink& events);

}  // namespace vantorel::relay
