#pragma once
// The uploads in flight that the page may cancel, by the id it gave them.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "relay/transfer_control.hpp"

namespace vantorel::relay {

class Uploads {
public:
    // The signal of a new upload; nullptr while another upload has the id.
    std::shared_ptr<CancelSignal> start(const std::string& id);
    void finish(const std::string& id);
    // An id that names no upload in flight is no error: the upload has ended.
    void cancel(const std::string& id);

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<CancelSignal>> running_;
};

}  // namespace vantorel::relay
