#pragma once
// One-time codes for sign-up and password reset. Only the newest code of an
// address and purpose is valid, a few wrong guesses end it, and an address
// gets only a few codes per code lifetime, so guessing has a small, fixed
// number of tries.

#include <cstdint>
#include <string>

#include "context.hpp"
#include "outcome.hpp"

namespace devgw {

// What every refused code is told, whatever the reason: wrong, ended,
// replaced or expired.
inline constexpr const char* kWrongCodeText = "验证码错误或已过期，请重新获取。";

// Makes a new code for the address and purpose, ending every earlier one.
// 429 when the address has had its share of codes within a code lifetime.
Outcome<std::string> issue_code(Conn& c, const Context& ctx, const std::string& email, const std::string& purpose);

// Checks a typed code against the address's current code and returns that
// code's id. A wrong code counts as an attempt at once (so this must run
// outside a transaction that a later refusal rolls back); the last allowed
// attempt ends the code.
Outcome<std::int64_t> check_code(Conn& c, const Context& ctx, const std::string& email, const std::string& purpose,
                                 const std::string& typed);

// Marks a checked code as used, inside the transaction that acts on it.
void consume_code(Conn& c, std::int64_t id);

}  // namespace devgw
