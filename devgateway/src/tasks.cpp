/*
 * Takes a task from creation to a final status and serves the task routes. create_task charges and
 * queues it, claim_next_task hands it to a worker, advance_task moves it on, and finish_task or
 * fail_task ends it; admin and seeding calls write the same table directly. The epoch column
 * decides whose writes count: a claim or an outside status change raises it, so a worker's update
 * carrying an older epoch matches no row. Credits come back through refund_once, which the
 * refunded column limits to one time.
 */
#include "tasks.hpp"

#include <unordered_map>

#include "auth.hpp"
#include "ledger.hpp"
#include "media.hpp"
#include "workflows.hpp"

namespace devgw {

namespace {

// task_text() reads these by index, for example 2 for status and 10 for created_at, so a new
// column can only go at the end.
constexpr const char* kTaskColumns =
    "id, workflow_key, status, params_json, asset_bindings, credit_cost, result_kind, result_mime, "
    "result_file_name, error_message, created_at, updated_at, user_id";

using QueueRanks = std::unordered_map<std::string, std::int64_t>;

// Position of every queued task in the one shared queue.
QueueRanks queue_ranks(Conn& c) {
    QueueRanks ranks;
    // Ranks run over all users' tasks and count from 0: with a, b and c queued in seq order, c
    // gets 2, the number ahead of it.
    auto s = c.prepare("SELECT id FROM tasks WHERE status = 'queued' ORDER BY seq");
    std::int64_t n = 0;
    while (s.step()) ranks.emplace(s.text(0), n++);
    return ranks;
}

// Gives a JSON string with its quotes and escapes. Invalid UTF-8 is replaced instead of throwing,
// so one odd text does not spoil a whole list.
std::string quoted(const std::string& text) { return json(text).dump(-1, ' ', false, json::error_handler_t::replace); }

// The task record as JSON text. Written by hand because the list of several
// hundred tasks is the hottest answer (polled every few seconds by every
// client); the stored parameter and binding texts are spliced in as they are,
// having been produced by the JSON writer when the task was created.
std::string task_text(const Stmt& s, const QueueRanks& ranks) {
    const std::string id = s.text(0);
    const std::string status = s.text(2);
    std::string out;
    out.reserve(512);
    out += "{\"id\":" + quoted(id) + ",\"workflow_key\":" + quoted(s.text(1)) + ",\"status\":" + quoted(status);
    if (status == "queued") {
        const auto it = ranks.find(id);
        // A task missing from ranks counts as next in line. A rank of 2 gives queue_ahead_count 2
        // and queue_position 3.
        const std::int64_t ahead = it == ranks.end() ? 0 : it->second;
        out += ",\"queue_ahead_count\":" + std::to_string(ahead) + ",\"queue_position\":" + std::to_string(ahead + 1);
    }
    // Both tests matter: an admin can move a succeeded task to another status, and its result
    // columns stay filled.
    if (status == "succeeded" && !s.is_null(6))
        out += ",\"result_asset\":{\"kind\":" + quoted(s.text(6)) + ",\"mime_type\":" + quoted(s.text(7)) +
               ",\"file_name\":" + quoted(s.text(8)) + "}";
    out += ",\"params_json\":" + s.text(3);
    out += ",\"asset_bindings\":" + s.text(4);
    out += ",\"credit_cost\":" + std::to_string(s.i64(5));
    if (!s.is_null(9)) out += ",\"error_message\":" + quoted(s.text(9));
    out += ",\"created_at\":" + quoted(s.text(10)) + ",\"updated_at\":" + quoted(s.text(11)) + "}";
    return out;
}

void send_text_json(httplib::Response& res, std::string body) {
    res.status = 200;
    res.set_content(std::move(body), "application/json");
}

// Another user's task gives nullopt just like a missing one. The queue is ranked only for a queued
// task, since that reads every queued row.
std::optional<std::string> read_task(Conn& c, const std::string& id, std::int64_t user_id) {
    auto s = c.prepare(std::string("SELECT ") + kTaskColumns + " FROM tasks WHERE id = ? AND user_id = ?");
    s.bind(1, id).bind(2, user_id);
    if (!s.step()) return std::nullopt;
    const QueueRanks ranks = s.text(2) == "queued" ? queue_ranks(c) : QueueRanks{};
    return task_text(s, ranks);
}

// Looks at top-level strings only, not inside nested values; a prompt "cat [fail]" counts.
// finish_task() uses it to let a client ask for a failure.
bool mentions_failure(const json& params) {
    for (const auto& [key, value] : params.items())
        if (value.is_string() && value.get<std::string>().find("[fail]") != std::string::npos) return true;
    return false;
}

// Refund inside the caller's transaction; only the first call pays back.
void refund_once(Conn& c, const Context& ctx, const std::string& id) {
    auto s = c.prepare("SELECT user_id, credit_cost, refunded FROM tasks WHERE id = ?");
    s.bind(1, id);
    // For a cost of 5, the first call sets refunded and enters +5, and the next one returns here.
    // So does a call for a task that no longer exists.
    if (!s.step() || s.i64(2) != 0) return;
    const std::int64_t user_id = s.i64(0), cost = s.i64(1);
    // Flag and ledger entry need the same commit; apart, a crash between them could lose the
    // refund. Seeded tasks cost 0 and get the flag without an entry.
    c.prepare("UPDATE tasks SET refunded = 1 WHERE id = ?").bind(1, id).run();
    if (cost > 0)
        add_ledger_entry(c, ctx, LedgerEntry{user_id, cost, "task_refund", "task_refund:" + id, id, "system", id, {}});
}

// Deleting a task that has not finished cancels it: it will never deliver,
// so its charge comes back as for any cancelled task.
Outcome<Done> delete_task(Context& ctx, std::int64_t user_id, const std::string& id) {
    std::optional<std::string> ext;
    {
        auto c = ctx.db.conn();
        Tx tx(c);
        std::string status;
        {
            auto s = c.prepare("SELECT result_kind, workflow_key, status FROM tasks WHERE id = ? AND user_id = ?");
            s.bind(1, id).bind(2, user_id);
            if (!s.step()) return not_found("任务不存在。");
            // The extension comes from the row's kind and workflow, so it is worked out before the
            // row goes. With no result kind no file is looked for; finish_task() removes its own
            // when it finds the row gone.
            if (!s.is_null(0)) ext = result_meta(s.text(0), s.text(1), id).extension;
            status = s.text(2);
        }
        // Must precede the DELETE, because refund_once() reads the cost from the row. A succeeded
        // task keeps its charge, and a failed or cancelled one was paid back on the way there.
        if (!is_final_status(status)) refund_once(c, ctx, id);
        c.prepare("DELETE FROM tasks WHERE id = ?").bind(1, id).run();
        tx.commit();
    }
    // Done after the commit, so a failed deletion leaves the task with its file. A file that is
    // not there, as for a seeded task not yet fetched, is no error.
    if (ext) {
        std::error_code ec;
        std::filesystem::remove(ctx.results_dir / (id + *ext), ec);
    }
    return Done{};
}

void answer_delete(Context& ctx, const httplib::Request& req, httplib::Response& res) {
    auto user = authenticate(ctx, req);
    if (!user) return send_error(res, user.error());
    const std::string id = path_arg(req, 1);
    auto done = delete_task(ctx, user->id, id);
    if (!done) return send_error(res, done.error());
    send_json(res, 200, json{{"ok", true}, {"id", id}});
}

struct Binding {
    std::string name;
    std::string asset_id;
};

Outcome<std::vector<Binding>> read_bindings(const json& body) {
    // A missing or null field means no bindings, while one bad entry refuses the lot. Whole
    // numbers are taken as ids, so 42 becomes "42"; an empty string is refused.
    std::vector<Binding> out;
    const auto it = body.find("asset_bindings");
    if (it == body.end() || it->is_null()) return out;
    if (!it->is_object()) return bad_request("字段 asset_bindings 必须是对象。");
    for (const auto& [name, value] : it->items()) {
        if (value.is_string() && !value.get<std::string>().empty())
            out.push_back({name, value.get<std::string>()});
        else if (value.is_number_integer())
            out.push_back({name, std::to_string(value.get<long long>())});
        else
            return bad_request("素材绑定 " + name + " 必须是素材 ID 文本。");
    }
    return out;
}

// Checks that need no database come first. The result is finished JSON text from read_task(), so
// the route must not encode it again.
Outcome<std::string> create_task(Context& ctx, const User& user, const json& body) {
    auto key = require_text(body, "workflow_key");
    if (!key) return key.error();
    const WorkflowDef* def = find_workflow(*key);
    if (!def) return bad_request("未知的工作流：" + *key + "。");
    json raw_params = json::object();
    if (const auto it = body.find("params"); it != body.end() && !it->is_null()) {
        if (!it->is_object()) return bad_request("字段 params 必须是对象。");
        raw_params = *it;
    }
    auto params = validate_params(*def, raw_params);
    if (!params) return params.error();
    auto bindings = read_bindings(body);
    if (!bindings) return bindings.error();

    auto c = ctx.db.conn();
    json bound = json::object();
    for (const Binding& b : *bindings) {
        // Asking with the user id makes another user's asset look missing. The kind is compared
        // only for names that match a slot of the workflow.
        auto s = c.prepare("SELECT kind FROM assets WHERE id = ? AND user_id = ?");
        s.bind(1, b.asset_id).bind(2, user.id);
        if (!s.step()) return not_found("素材 " + b.asset_id + " 不存在。");
        for (const SlotDef& slot : def->slots)
            if (slot.key == b.name && slot.kind != s.text(0))
                return bad_request("素材绑定 " + b.name + " 需要" +
                                   (slot.kind == "image" ? "图片" : slot.kind == "video" ? "视频" : "音频") +
                                   "素材。");
        bound[b.name] = b.asset_id;
    }
    for (const SlotDef& slot : def->slots)
        if (slot.required && !bound.contains(slot.key))
            return bad_request("缺少素材 " + slot.key + "（" + slot.label + "）。");

    // The limit and balance checks belong in one transaction with the insert and the charge;
    // apart, two requests at once could both take the last free place or spend the same credits.
    Tx tx(c);
    // The list must agree with is_final_status(). Any other status is active, including one an
    // admin made up; with a limit of 3, a fourth active task gets 429.
    auto active = c.prepare(
        "SELECT COUNT(*) FROM tasks WHERE user_id = ? AND status NOT IN ('succeeded','failed','cancelled')");
    active.bind(1, user.id);
    active.step();
    if (active.i64(0) >= ctx.settings.max_active_tasks) return ApiError{429, "concurrency_limit"};
    auto balance = c.prepare("SELECT credit_balance FROM users WHERE id = ?");
    balance.bind(1, user.id);
    balance.step();
    // A balance equal to the cost is enough: 5 credits pay for a task of 5.
    if (balance.i64(0) < def->credit_cost) return ApiError{402, "quota_exhausted"};

    const std::string id = random_id();
    const std::string now = ctx.now_iso();
    c.prepare("INSERT INTO tasks(id, user_id, workflow_key, status, params_json, asset_bindings, credit_cost, "
              "created_at, updated_at) VALUES(?,?,?,'queued',?,?,?,?,?)")
        .bind(1, id)
        .bind(2, user.id)
        .bind(3, def->key)
        .bind(4, params->dump())
        .bind(5, bound.dump())
        .bind(6, def->credit_cost)
        .bind(7, now)
        .bind(8, now)
        .run();
    add_ledger_entry(c, ctx,
                     LedgerEntry{user.id, -def->credit_cost, "task_consume", "workflow:" + def->key, id, "user",
                                 std::to_string(user.id), {}});
    tx.commit();
    auto task = read_task(c, id, user.id);
    return *task;
}

}  // namespace

bool is_final_status(const std::string& status) {
    return status == "succeeded" || status == "failed" || status == "cancelled";
}

// Takes the oldest queued task; nullopt means the queue is empty. Choosing and marking belong in
// one transaction, or two workers could claim the same row.
std::optional<Claim> claim_next_task(Context& ctx) {
    auto c = ctx.db.conn();
    Tx tx(c);
    auto s = c.prepare("SELECT id, epoch, workflow_key, params_json FROM tasks WHERE status = 'queued' "
                       "ORDER BY seq LIMIT 1");
    if (!s.step()) return std::nullopt;
    // The claim carries the raised epoch: a stored 0 becomes 1 in both claim and row. If an admin
    // then makes it 2, the worker's updates with 1 match nothing. Broken params text gives a
    // discarded json value instead of an exception.
    Claim claim{s.text(0), s.i64(1) + 1, s.text(2), json::parse(s.text(3), nullptr, false)};
    c.prepare("UPDATE tasks SET status = 'provisioning', epoch = ?, updated_at = ? WHERE id = ?")
        .bind(1, claim.epoch)
        .bind(2, ctx.now_iso())
        .bind(3, claim.id)
        .run();
    tx.commit();
    return claim;
}

// False means the worker has lost the task: it was deleted, or its epoch has moved on. The epoch
// itself stays as it is, so one claim covers several steps.
bool advance_task(Context& ctx, const std::string& id, std::int64_t epoch, const std::string& status) {
    auto c = ctx.db.conn();
    c.prepare("UPDATE tasks SET status = ?, updated_at = ? WHERE id = ? AND epoch = ?")
        .bind(1, status)
        .bind(2, ctx.now_iso())
        .bind(3, id)
        .bind(4, epoch)
        .run();
    return c.changes() == 1;
}

// With an epoch, the task fails only if that claim still holds; without one, whatever its epoch.
// True means this call made the change.
bool fail_task(Context& ctx, const std::string& id, std::optional<std::int64_t> epoch, const std::string& message) {
    auto c = ctx.db.conn();
    Tx tx(c);
    auto s = c.prepare("UPDATE tasks SET status = 'failed', error_message = ?, updated_at = ?, epoch = epoch + 1 "
                       "WHERE id = ? AND (? IS NULL OR epoch = ?)");
    s.bind(1, message).bind(2, ctx.now_iso()).bind(3, id);
    // The SQL names the epoch twice, for the NULL test and for the comparison, so the one value is
    // bound twice.
    if (epoch) {
        s.bind(4, *epoch).bind(5, *epoch);
    } else {
        s.bind_null(4).bind_null(5);
    }
    s.run();
    // A worker with an old claim stops here, before the refund. The count is read before
    // refund_once() runs statements of its own.
    if (c.changes() != 1) return false;
    refund_once(c, ctx, id);
    tx.commit();
    return true;
}

// Writes the file first and the row after, so a task marked succeeded here already has its file.
void finish_task(Context& ctx, const Claim& claim) {
    const WorkflowDef* def = find_workflow(claim.workflow_key);
    if (!def) {
        fail_task(ctx, claim.id, claim.epoch, "工作流已下线。");
        return;
    }
    if (mentions_failure(claim.params)) {
        fail_task(ctx, claim.id, claim.epoch, "生成失败：提示词要求模拟失败。");
        return;
    }
    const ResultMeta meta = result_meta(def->result_kind, def->key, claim.id);
    const auto file = result_path(ctx.results_dir, claim.id, meta);
    auto made = produce_result(def->result_kind, def->key, claim.id, claim.params, file);
    if (!made) {
        ctx.log("task " + claim.id + " result failed: " + made.error().detail);
        fail_task(ctx, claim.id, claim.epoch, "生成失败，积分已返还。");
        return;
    }
    // Taken only now, so this function holds no connection while the result is produced;
    // fail_task() above takes its own.
    auto c = ctx.db.conn();
    c.prepare("UPDATE tasks SET status = 'succeeded', result_kind = ?, result_mime = ?, result_file_name = ?, "
              "updated_at = ? WHERE id = ? AND epoch = ?")
        .bind(1, meta.kind)
        .bind(2, meta.mime_type)
        .bind(3, meta.file_name)
        .bind(4, ctx.now_iso())
        .bind(5, claim.id)
        .bind(6, claim.epoch)
        .run();
    if (c.changes() != 1) {
        // Deleted or moved by an admin meanwhile: the file belongs to no one.
        auto still = c.prepare("SELECT status FROM tasks WHERE id = ?");
        still.bind(1, claim.id);
        // An admin may have forced the same task to succeeded meanwhile; that result has the same
        // path, so the file must stay.
        if (!still.step() || still.text(0) != "succeeded") {
            std::error_code ec;
            std::filesystem::remove(file, ec);
        }
    }
}

// Belongs before the workers start: later it would pull tasks from under them. seq is untouched,
// so these tasks return to their old places, ahead of newer ones, and the raised epoch voids
// earlier claims.
int requeue_interrupted_tasks(Context& ctx) {
    auto c = ctx.db.conn();
    c.prepare("UPDATE tasks SET status = 'queued', epoch = epoch + 1, updated_at = ? "
              "WHERE status IN ('provisioning', 'running', 'uploading')")
        .bind(1, ctx.now_iso())
        .run();
    return c.changes();
}

// Every branch that writes raises the epoch, so a worker busy with the task loses its claim. The
// status is not compared with a list of known names; only an empty one is refused.
Outcome<Done> force_task_status(Context& ctx, const std::string& id, const std::string& status) {
    if (status.empty()) return bad_request("status 不能为空。");
    std::string workflow_key;
    json params;
    {
        auto c = ctx.db.conn();
        auto s = c.prepare("SELECT workflow_key, params_json FROM tasks WHERE id = ?");
        s.bind(1, id);
        if (!s.step()) return not_found("任务不存在。");
        workflow_key = s.text(0);
        params = json::parse(s.text(1), nullptr, false);
    }
    if (status == "failed" || status == "cancelled") {
        auto c = ctx.db.conn();
        Tx tx(c);
        c.prepare("UPDATE tasks SET status = ?, error_message = ?, epoch = epoch + 1, updated_at = ? WHERE id = ?")
            .bind(1, status)
            .bind(2, status == "failed" ? "生成失败，积分已返还。" : "任务已取消，积分已返还。")
            .bind(3, ctx.now_iso())
            .bind(4, id)
            .run();
        refund_once(c, ctx, id);
        tx.commit();
        return Done{};
    }
    if (status == "succeeded") {
        const WorkflowDef* def = find_workflow(workflow_key);
        if (!def) return bad_request("工作流已下线，无法生成结果。");
        const ResultMeta meta = result_meta(def->result_kind, def->key, id);
        // The file comes before the row, so if drawing fails the task keeps the status it had.
        auto made = produce_result(def->result_kind, def->key, id, params, result_path(ctx.results_dir, id, meta));
        if (!made) return ApiError{500, made.error().detail};
        auto c = ctx.db.conn();
        // error_message is cleared because task_text() shows it whenever it is set, which would
        // leave an old failure on a succeeded task.
        c.prepare("UPDATE tasks SET status = 'succeeded', result_kind = ?, result_mime = ?, result_file_name = ?, "
                  "error_message = NULL, epoch = epoch + 1, updated_at = ? WHERE id = ?")
            .bind(1, meta.kind)
            .bind(2, meta.mime_type)
            .bind(3, meta.file_name)
            .bind(4, ctx.now_iso())
            .bind(5, id)
            .run();
        return Done{};
    }
    {
        auto c = ctx.db.conn();
        // A task set to queued keeps its seq and so goes back to its old place in the queue.
        c.prepare("UPDATE tasks SET status = ?, epoch = epoch + 1, updated_at = ? WHERE id = ?")
            .bind(1, status)
            .bind(2, ctx.now_iso())
            .bind(3, id)
            .run();
    }
    // A task put back in the queue is picked up like any other; any other
    // status parks it until the admin moves it again.
    if (status == "queued") ctx.wake_scheduler();
    return Done{};
}

// Writes rows directly, with no active limit, no ledger entry and a cost of 0, so a later failure
// pays nothing back.
Outcome<int> seed_tasks(Context& ctx, std::int64_t user_id, const std::string& workflow_key, int count,
                        const std::string& status, const std::string& prompt) {
    const WorkflowDef* def = find_workflow(workflow_key);
    if (!def) return bad_request("未知的工作流：" + workflow_key + "。");
    if (count < 1 || count > 100000) return bad_request("count 必须在 1 到 100000 之间。");
    json params = json::object();
    for (const auto& p : def->params) params[p.key] = p.default_value;
    params["prompt"] = prompt;
    auto c = ctx.db.conn();
    // One commit for the lot, so a large count shows up together, and the workers are woken only
    // after it.
    Tx tx(c);
    for (int i = 0; i < count; ++i) {
        const std::string id = random_id();
        const std::string now = ctx.now_iso();
        const ResultMeta own = result_meta(def->result_kind, def->key, id);
        auto s = c.prepare(
            "INSERT INTO tasks(id, user_id, workflow_key, status, params_json, asset_bindings, credit_cost, "
            "result_kind, result_mime, result_file_name, created_at, updated_at) VALUES(?,?,?,?,?,'{}',0,?,?,?,?,?)");
        s.bind(1, id).bind(2, user_id).bind(3, def->key).bind(4, status).bind(5, params.dump());
        if (status == "succeeded") {
            // The file itself is drawn when first fetched.
            s.bind(6, own.kind).bind(7, own.mime_type).bind(8, own.file_name);
        } else {
            s.bind_null(6).bind_null(7).bind_null(8);
        }
        s.bind(9, now).bind(10, now).run();
    }
    tx.commit();
    if (status == "queued") ctx.wake_scheduler();
    return count;
}

void register_task_routes(httplib::Server& server, Context& ctx) {
    server.Get("/api/v1/tasks", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto user = authenticate(ctx, req);
        if (!user) return send_error(res, user.error());
        std::string list = "[";
        {
            auto c = ctx.db.reader();
            // Ranked once for the whole answer; doing it per row would read the queue again for
            // each task. Ranks follow seq upwards while the list runs newest first.
            const QueueRanks ranks = queue_ranks(c);
            auto s = c.prepare(std::string("SELECT ") + kTaskColumns + " FROM tasks WHERE user_id = ? ORDER BY seq DESC");
            s.bind(1, user->id);
            while (s.step()) {
                // A length above 1 means a task already follows the bracket; with no tasks the
                // answer is "[]".
                if (list.size() > 1) list += ',';
                list += task_text(s, ranks);
            }
        }
        list += ']';
        send_text_json(res, std::move(list));
    });

    server.Post("/api/v1/tasks", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto user = authenticate(ctx, req);
        if (!user) return send_error(res, user.error());
        auto body = parse_object(req.body);
        if (!body) return send_error(res, body.error());
        auto task = create_task(ctx, *user, *body);
        if (!task) return send_error(res, task.error());
        // create_task() has committed by now, so a woken worker can find the row.
        ctx.wake_scheduler();
        send_text_json(res, std::move(*task));
    });

    server.Get(R"(/api/v1/tasks/([^/]+))", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto user = authenticate(ctx, req);
        if (!user) return send_error(res, user.error());
        auto c = ctx.db.conn();
        auto task = read_task(c, path_arg(req, 1), user->id);
        if (!task) return send_error(res, not_found("任务不存在。"));
        send_text_json(res, std::move(*task));
    });

    server.Delete(R"(/api/v1/tasks/([^/]+))", [&ctx](const httplib::Request& req, httplib::Response& res) {
        // Each of the three deletion routes has its own switch to act like a server without it:
        // with delete_method_405 set, DELETE answers 405 before any login check, while the two
        // POST forms follow their own switches.
        if (ctx.deletion().delete_method_405) return send_error(res, {405, "method_not_allowed"});
        answer_delete(ctx, req, res);
    });
    server.Post(R"(/api/v1/tasks/([^/]+)/delete)", [&ctx](const httplib::Request& req, httplib::Response& res) {
        if (ctx.deletion().delete_fallback_404) return send_error(res, not_found("Not Found"));
        answer_delete(ctx, req, res);
    });
    server.Post(R"(/api/v1/tasks/([^/]+)/remove)", [&ctx](const httplib::Request& req, httplib::Response& res) {
        if (ctx.deletion().remove_fallback_404) return send_error(res, not_found("Not Found"));
        answer_delete(ctx, req, res);
    });

    server.Get(R"(/api/v1/tasks/([^/]+)/artifact)", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto user = authenticate(ctx, req);
        if (!user) return send_error(res, user.error());
        const std::string id = path_arg(req, 1);
        // Copied out of the row so that the connection is let go before a file is drawn or
        // streamed.
        std::string status, kind, workflow_key;
        json params;
        {
            auto c = ctx.db.conn();
            auto s = c.prepare(
                "SELECT status, result_kind, workflow_key, params_json FROM tasks WHERE id = ? AND user_id = ?");
            s.bind(1, id).bind(2, user->id);
            if (!s.step()) return send_error(res, not_found("任务不存在。"));
            status = s.text(0);
            kind = s.text(1);
            workflow_key = s.text(2);
            params = json::parse(s.text(3), nullptr, false);
        }
        if (status != "succeeded" || kind.empty()) return send_error(res, {409, "任务尚未生成结果。"});
        const ResultMeta meta = result_meta(kind, workflow_key, id);
        const auto file = result_path(ctx.results_dir, id, meta);
        if (!std::filesystem::exists(file)) {
            // Seeded tasks, or a result folder cleaned by hand: draw it again.
            auto made = produce_result(kind, workflow_key, id, params, file);
            if (!made) return send_error(res, {500, "结果文件暂时无法读取。"});
        }
        if (!stream_file(res, file, meta.mime_type)) return send_error(res, {500, "结果文件暂时无法读取。"});
        // Set only after stream_file() has succeeded, so a 500 answer is not offered as a
        // download.
        res.set_header("Content-Disposition", "attachment; filename=\"" + meta.file_name + "\"");
        res.set_header("Cache-Control", "no-store");
    });
}

}  // namespace devgw
