/*
 * Records credit changes and lists them for the signed-in user. Adding an entry runs an insert and
 * a balance update on the caller's connection and opens no transaction itself, so the caller must
 * hold one for both to succeed or fail together. The route reads the entries back, newest id
 * first, as a JSON array.
 */
#include "ledger.hpp"

#include "auth.hpp"
#include "http.hpp"

namespace devgw {

void add_ledger_entry(Conn& c, const Context& ctx, const LedgerEntry& e) {
    const std::string now = ctx.now_iso();
    c.prepare("INSERT INTO ledger(user_id, delta, reason, note, task_id, actor_type, actor_id, payment_order_id, "
              "created_at) VALUES(?,?,?,?,?,?,?,?,?)")
        .bind(1, e.user_id)
        .bind(2, e.delta)
        .bind(3, e.reason)
        .bind_opt(4, e.note)
        .bind_opt(5, e.task_id)
        .bind_opt(6, e.actor_type)
        .bind_opt(7, e.actor_id)
        .bind_opt(8, e.payment_order_id)
        .bind(9, now)
        .run();
    // The balance moves relative to its stored value: a delta of -3 on a balance of 10 leaves 7.
    c.prepare("UPDATE users SET credit_balance = credit_balance + ?, updated_at = ? WHERE id = ?")
        .bind(1, e.delta)
        .bind(2, now)
        .bind(3, e.user_id)
        .run();
}

void register_ledger_routes(httplib::Server& server, Context& ctx) {
    server.Get("/api/v1/credits/ledger", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto user = authenticate(ctx, req);
        if (!user) return send_error(res, user.error());
        ojson list = ojson::array();
        {
            auto c = ctx.db.reader();
            auto s = c.prepare(
                "SELECT id, delta, reason, note, task_id, actor_type, actor_id, payment_order_id, created_at "
                "FROM ledger WHERE user_id = ? ORDER BY id DESC");
            s.bind(1, user->id);
            while (s.step()) {
                ojson entry{{"id", s.i64(0)}, {"delta", s.i64(1)}, {"reason", s.text(2)}};
                const char* optional[] = {"note", "task_id", "actor_type", "actor_id", "payment_order_id"};
                // Names pair with columns 3 to 7 of the SELECT by position, so both lists must
                // change together. A null column leaves its key out.
                for (int i = 0; i < 5; ++i)
                    if (!s.is_null(3 + i)) entry[optional[i]] = s.text(3 + i);
                entry["created_at"] = s.text(8);
                list.push_back(std::move(entry));
            }
        }
        send_json(res, 200, list);
    });
}

}  // namespace devgw
