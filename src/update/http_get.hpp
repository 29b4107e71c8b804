#pragma once
// HTTP GET for the updater: the host's connection rules, redirects followed
// hop by hop, and the answer's body streamed to the caller as it arrives.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "net/connection.hpp"

namespace vantorel::update {

struct GetHandlers {
    // The final answer's head; false stops the transfer.
    std::function<bool(int status, std::optional<std::uint64_t> content_length)> head;
    // A piece of the final answer's body; false stops the transfer.
    std::function<bool(std::span<const char> chunk)> data;
};

inline constexpr char kDowngradeRefused[] = "a redirect from https to http was refused";
inline constexpr char kDeadlinePassed[] = "the transfer did not finish within its time limit";

struct GetOutcome {
    enum class Kind { complete, stopped, failed };
    Kind kind = Kind::failed;
    int status = 0;          // of the final answer, when one came
    std::string reason;      // why it failed, in libcurl's words
};

// `timeout`, when given, bounds the whole exchange, redirects included
// (kDeadlinePassed). A redirect from https to plain http is never followed
// (kDowngradeRefused).
GetOutcome http_get(const std::string& url, const GetHandlers& handlers, const net::ConnectionRules& rules,
                    std::optional<std::chrono::milliseconds> timeout);

}  // namespace vantorel::update
