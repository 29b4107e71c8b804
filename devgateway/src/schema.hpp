#pragma once
// Tables and seed rows. Migration is idempotent: it runs at every start.

#include "db.hpp"

namespace devgw {

void migrate(Db& db);

}  // namespace devgw
