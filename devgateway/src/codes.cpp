/*
 * Issues and checks short-lived numeric codes, kept as otps rows per address and purpose. A row is
 * live while consumed is 0 and expires_ms lies ahead; a newer code or too many wrong guesses
 * retire it. A successful check leaves the row live, so the caller has to follow it with
 * consume_code.
 */
#include "codes.hpp"

namespace devgw {

Outcome<std::string> issue_code(Conn& c, const Context& ctx, const std::string& email, const std::string& purpose) {
    const std::int64_t now = ctx.now();
    // Opens its own transaction, so the caller must not already have one on c: SQLite refuses a
    // nested BEGIN.
    Tx tx(c);
    c.prepare("DELETE FROM otps WHERE email = ? AND purpose = ? AND expires_ms <= ?")
        .bind(1, email)
        .bind(2, purpose)
        .bind(3, now)
        .run();
    {
        // Every code still within its lifetime was sent within one lifetime.
        auto recent = c.prepare("SELECT COUNT(*) FROM otps WHERE email = ? AND purpose = ?");
        recent.bind(1, email).bind(2, purpose);
        recent.step();
        // Used and replaced rows count too: with a limit of 3, three unexpired rows refuse the
        // fourth request. Returning here rolls back.
        if (recent.i64(0) >= ctx.settings.otp_max_sends) return ApiError{429, "验证码发送过于频繁，请稍后再试。"};
    }
    // Marked rather than deleted, so the count above still sees them next time.
    c.prepare("UPDATE otps SET consumed = 1 WHERE email = ? AND purpose = ?").bind(1, email).bind(2, purpose).run();
    const std::string code = random_digits(6);
    c.prepare("INSERT INTO otps(email, purpose, code, expires_ms, created_at) VALUES(?,?,?,?,?)")
        .bind(1, email)
        .bind(2, purpose)
        .bind(3, code)
        .bind(4, now + ctx.settings.otp_ttl_sec * 1000)
        .bind(5, ctx.now_iso())
        .run();
    tx.commit();
    return code;
}

Outcome<std::int64_t> check_code(Conn& c, const Context& ctx, const std::string& email, const std::string& purpose,
                                 const std::string& typed) {
    std::int64_t id = 0, attempts = 0;
    std::string code;
    {
        auto s = c.prepare(
            "SELECT id, code, attempts FROM otps WHERE email = ? AND purpose = ? AND consumed = 0 AND expires_ms > ? "
            "ORDER BY id DESC LIMIT 1");
        s.bind(1, email).bind(2, purpose).bind(3, ctx.now());
        if (!s.step()) return bad_request(kWrongCodeText);
        id = s.i64(0);
        code = s.text(1);
        attempts = s.i64(2);
    }
    if (same_secret(typed, code)) return id;
    // attempts is the count before this guess: with a limit of 5, a stored 4 makes this the last.
    const bool last = attempts + 1 >= ctx.settings.otp_max_attempts;
    c.prepare("UPDATE otps SET attempts = attempts + 1, consumed = ? WHERE id = ?").bind(1, last ? 1 : 0).bind(2, id).run();
    return bad_request(kWrongCodeText);
}

void consume_code(Conn& c, std::int64_t id) { c.prepare("UPDATE otps SET consumed = 1 WHERE id = ?").bind(1, id).run(); }

}  // namespace devgw
