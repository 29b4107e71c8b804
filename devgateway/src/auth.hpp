#pragma once
// Accounts, one-time codes, bearer tokens and the sign-in endpoints.

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>

#include "context.hpp"
#include "http.hpp"

namespace devgw {

struct User {
    std::int64_t id = 0;
    std::string username;
    std::string email;
    std::string status;
    std::int64_t credit_balance = 0;
};

std::optional<User> load_user(Conn& c, std::int64_t id);
// Finds a user by numeric id, user name or e-mail (admin API convenience).
std::optional<User> find_user(Conn& c, const std::string& reference);
bool status_blocks_access(const std::string& status);

// Issues a fresh access and refresh token pair; the caller's transaction
// decides whether it sticks.
json issue_session(Conn& c, const Context& ctx, std::int64_t user_id);

// Resolves the bearer token of a request to an active user.
Outcome<User> authenticate(Context& ctx, const httplib::Request& req);

// Creates an account without a code (admin API and benchmarks).
Outcome<User> create_user(Context& ctx, const std::string& username, const std::string& email,
                          const std::string& password, std::optional<std::int64_t> credits);

void register_auth_routes(httplib::Server& server, Context& ctx);

}  // namespace devgw
