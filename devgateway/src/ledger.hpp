#pragma once
// Credit ledger: every balance change is an entry, written in the same
// transaction as the change.

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>

#include "context.hpp"

namespace devgw {

struct LedgerEntry {
    std::int64_t user_id = 0;
    std::int64_t delta = 0;
    std::string reason;
    std::optional<std::string> note;
    std::optional<std::string> task_id;
    std::optional<std::string> actor_type;
    std::optional<std::string> actor_id;
    std::optional<std::string> payment_order_id;
};

// Appends the entry and moves the user's balance by its delta.
void add_ledger_entry(Conn& c, const Context& ctx, const LedgerEntry& entry);

void register_ledger_routes(httplib::Server& server, Context& ctx);

}  // namespace devgw
