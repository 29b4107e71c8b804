#pragma once
// The gateway calls the host makes on the page's behalf: the asset upload,
// the JSON POST (task creation) and the JSON GET (the polled task list). Each call is self-contained and may run
// on any thread, any number at once; the answer's status is reported, never
// judged. A failure means no complete answer was obtained.

#include "core/environment.hpp"
#include "core/result.hpp"
#include "net/connection.hpp"
#include "platform/file_system.hpp"
#include "platform/policy.hpp"
#include "relay/records.hpp"
#include "relay/transfer_control.hpp"

namespace vantorel::relay {

class Relay {
public:
    // Proxies come from `environment` only. A redirect carries the request's
    // body only to an origin `hosts` lets through; `hosts` must outlive the
    // relay.
    Relay(const platform::FileSystem& files, const platform::RelayHosts& hosts,
          Environment environment = process_environment())
        : Relay(files, hosts, net::standard_rules(std::move(environment))) {}
    Relay(const platform::FileSystem& files, const platform::RelayHosts& hosts, net::ConnectionRules rules)
        : files_(files), hosts_(hosts), rules_(std::move(rules)) {}

    // POSTs the file's bytes to "<gatewayUrl>/api/v1/assets", streamed from
    // disk, so memory stays flat whatever the file's size. Fails with
    // "upload_cancelled" once the control's signal is set.
    Result<RelayUploadResponse> upload_asset(const UploadAssetArgs& args, const TransferControl& control = {}) const;
    // The same with the file already open: its bytes are sent whatever
    // `args.file_path` names now.
    Result<RelayUploadResponse> upload_asset(const UploadAssetArgs& args, platform::ReadableFile& file,
                                             const TransferControl& control = {}) const;

    // POSTs the JSON text, as given, to "<gatewayUrl>/<path>".
    Result<RelayResponse> post_json(const PostJsonArgs& args) const;

    // GETs "<gatewayUrl>/<path>".
    Result<RelayResponse> get_json(const GetJsonArgs& args) const;

private:
    const platform::FileSystem& files_;
    const platform::RelayHosts& hosts_;
    net::ConnectionRules rules_;
};

}  // namespace vantorel::relay
