/*
 * Brings the gateway up in a fixed order, ties it to the HTTP library and takes it down again.
 * create() does the setup that can fail and the constructor wires the members together. Once run()
 * is going, the listener hands over a stream, Routes::serve notes the thread's socket, and the
 * library calls the hooks around the route handler; heads the listener turns away go through
 * refusal() instead. Handler threads share two maps, open connections and start times, each under
 * its own mutex.
 */
#include "server.hpp"

#include <sodium.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "admin.hpp"
#include "assets.hpp"
#include "auth.hpp"
#include "http.hpp"
#include "ledger.hpp"
#include "payments.hpp"
#include "releases.hpp"
#include "schema.hpp"
#include "tasks.hpp"
#include "workflows.hpp"

namespace devgw {

namespace {

bool has_body(const httplib::Request& req) {
    if (req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos) return true;
    return req.has_header("Content-Length") && req.get_header_value<std::uint64_t>("Content-Length") > 0;
}

// Half-written files are known by name: ".upload-7" and "a.png.tmp-3" go, "a.png" stays. A file
// that cannot be removed only sets ec and does not stop the start.
void remove_stale_uploads(const std::filesystem::path& dir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".upload-", 0) == 0 || name.find(".tmp-") != std::string::npos)
            std::filesystem::remove(entry.path(), ec);
    }
}

// Given to both the listener and the library, as is kKeepAliveSeconds, so both work from the same
// limits.
constexpr std::size_t kKeepAliveMaxCount = 1000;
constexpr int kDroppedStatus = 444;
constexpr int kKeepAliveSeconds = 5;

ListenerOptions listener_options(const Settings& s) {
    ListenerOptions o;
    o.host = s.host;
    o.port = s.port;
    o.threads = s.http_threads;
    o.max_connections = static_cast<std::size_t>(s.max_connections);
    o.head_timeout = std::chrono::milliseconds(s.header_timeout_ms);
    o.idle_timeout = std::chrono::seconds(kKeepAliveSeconds);
    o.max_requests_per_connection = kKeepAliveMaxCount;
    o.max_body = kMaxJsonBody;
    o.drain_allowance = kDrainAllowance;
    // Uploads are the one body a handler reads as it arrives.
    o.streamed_paths = {"/api/v1/assets"};
    return o;
}

}  // namespace

// The order matters: the folders must exist before the lock and the database are opened in them,
// and seeding and requeueing need the migrated tables.
Outcome<std::unique_ptr<Gateway>> Gateway::create(Settings settings, Clock clock, LogSink log) {
    if (sodium_init() < 0) return ApiError{500, "libsodium could not start"};
    std::error_code ec;
    for (const auto& dir : {settings.data_dir, settings.data_dir / "assets", settings.data_dir / "results"}) {
        std::filesystem::create_directories(dir, ec);
        if (ec) return ApiError{500, "cannot create " + dir.string() + ": " + ec.message()};
    }
    // Before anything in the folder is touched: a second gateway here would
    // requeue the first one's running tasks and delete its uploads in flight.
    auto lock = InstanceLock::acquire(settings.data_dir);
    if (!lock) return lock.error();
    auto db = Db::open(settings.data_dir / "gateway.sqlite3");
    if (!db) return db.error();
    try {
        migrate(**db);
    } catch (const DbError& e) {
        return ApiError{500, std::string("database: ") + e.what()};
    }
    // settings is moved away here, so later steps read paths through gateway->ctx_. The gateway
    // also takes over the lock and the database.
    auto gateway = std::make_unique<Gateway>(Key{}, std::move(*lock), std::move(*db), std::move(settings),
                                             std::move(clock), std::move(log));
    try {
        seed_coupons(gateway->ctx_);
        // Comes before run() starts the scheduler, so no worker of this process can hold a task
        // that is put back.
        if (const int n = requeue_interrupted_tasks(gateway->ctx_); n > 0)
            gateway->ctx_.log("requeued " + std::to_string(n) + " task(s) interrupted by the last shutdown");
    } catch (const DbError& e) {
        return ApiError{500, std::string("database: ") + e.what()};
    }
    remove_stale_uploads(gateway->ctx_.assets_dir);
    remove_stale_uploads(gateway->ctx_.results_dir);
    return gateway;
}

// Members are built in the order the class declares them: ctx_ needs *db_, and those after it read
// ctx_.settings because the parameter has been moved away. Destruction goes in reverse, so the
// database is released before the folder lock.
Gateway::Gateway(Key, std::unique_ptr<InstanceLock> lock, std::unique_ptr<Db> db, Settings settings, Clock clock,
                 LogSink log)
    : lock_(std::move(lock)),
      db_(std::move(db)),
      ctx_(std::move(settings), std::move(clock), *db_, std::move(log)),
      cors_(ctx_.settings.allowed_origins),
      scheduler_(ctx_),
      listener_(listener_options(ctx_.settings)) {
    ctx_.wake_scheduler = [this] { scheduler_.wake(); };
    // What the answers' Keep-Alive header announces; the listener keeps it.
    server_.set_keep_alive_max_count(kKeepAliveMaxCount);
    server_.set_keep_alive_timeout(kKeepAliveSeconds);
    // The upload handler refuses what is over its limit itself, after
    // draining up to kDrainAllowance; the library must not cut it short.
    server_.set_payload_max_length(static_cast<std::size_t>(ctx_.settings.max_upload_bytes + kDrainAllowance));
    install_hooks();
    register_auth_routes(server_, ctx_);
    register_workflow_routes(server_, ctx_);
    register_task_routes(server_, ctx_);
    register_asset_routes(server_, ctx_);
    register_payment_routes(server_, ctx_);
    register_ledger_routes(server_, ctx_);
    register_release_routes(server_, ctx_);
    register_admin_routes(server_, ctx_);
}

// The guard object ties this thread to its socket for the length of the call, which is how
// drop_current_connection() finds it from inside a hook.
bool Gateway::Routes::serve(httplib::Stream& stream, bool close_connection, bool& connection_closed) {
    struct Serving {
        Routes& routes;
        std::thread::id self = std::this_thread::get_id();
        Serving(Routes& r, socket_t socket) : routes(r) {
            std::lock_guard lock(routes.serving_mutex_);
            routes.serving_[self] = socket;
        }
        // Runs on an exception too, so the map does not keep a descriptor whose number the system
        // may give to another connection.
        ~Serving() {
            std::lock_guard lock(routes.serving_mutex_);
            routes.serving_.erase(self);
        }
        Serving(const Serving&) = delete;
        Serving& operator=(const Serving&) = delete;
    } serving(*this, stream.socket());
    return process_request(stream, close_connection, connection_closed, nullptr);
}

void Gateway::Routes::drop_current_connection() {
    std::lock_guard lock(serving_mutex_);
    // Only shut down: the listener still owns the descriptor and closes it.
    if (const auto it = serving_.find(std::this_thread::get_id()); it != serving_.end()) ::shutdown(it->second, SHUT_RDWR);
}

// stop() leaves the scheduler alone, so it is stopped here, while the ctx_ and db_ it works with
// still exist.
Gateway::~Gateway() {
    stop();
    scheduler_.stop();
}

void Gateway::install_hooks() {
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(timing_mutex_);
            // Keyed by the request's address, which log_request() sees again. Assigning rather
            // than inserting overwrites an entry left at a reused address.
            started_[&req] = std::chrono::steady_clock::now();
        }
        if (req.method == "OPTIONS") {
            cors_.preflight(req, res);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.path.rfind("/admin/", 0) != 0) {
            // The parts combine in order: wait, drop, answer. A hit with delay_ms 500, no drop and
            // status 0 waits half a second and falls through to the real route. The wait occupies
            // this handler thread.
            if (auto hit = ctx_.faults.take(req.method, req.path)) {
                if (hit->delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(hit->delay_ms));
                if (hit->drop) {
                    server_.drop_current_connection();
                    // Logged with the status some servers use for "closed without an answer".
                    res.status = kDroppedStatus;
                    return httplib::Server::HandlerResponse::Handled;
                }
                if (hit->status != 0) {
                    // The hook answers without reading the body; on a connection kept open, its
                    // bytes could be taken for the next request.
                    if (has_body(req)) res.set_header("Connection", "close");
                    if (hit->body) {
                        res.status = hit->status;
                        res.set_content(*hit->body, "application/json");
                    } else {
                        send_error(res, ApiError{hit->status, hit->detail});
                    }
                    return httplib::Server::HandlerResponse::Handled;
                }
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server_.set_post_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { cors_.decorate(req, res); });

    server_.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& res) {
            // Only bare errors get a JSON detail, such as the library's 404 for an unknown path;
            // errors that a handler wrote keep their body.
            if (!res.body.empty() || res.status < 400) return httplib::Server::HandlerResponse::Unhandled;
            send_json(res, res.status, json{{"detail", default_detail(res.status)}});
            return httplib::Server::HandlerResponse::Handled;
        }));

    server_.set_exception_handler([this](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        try {
            // The catches must go from narrow to wide: json::exception is a std::exception, so
            // listed second, a wrongly typed field would be answered as a server error.
            std::rethrow_exception(ep);
        } catch (const json::exception&) {
            send_error(res, bad_request("请求字段类型不正确。"));
        } catch (const std::exception& e) {
            ctx_.log("error in " + req.method + " " + req.path + ": " + e.what());
            send_error(res, {500, "服务内部错误，请稍后重试。"});
        } catch (...) {
            send_error(res, {500, "服务内部错误，请稍后重试。"});
        }
    });

    server_.set_logger([this](const httplib::Request& req, const httplib::Response& res) { log_request(req, res); });
}

// Takes the start time out of started_, or the map would grow with each request. Without an entry
// the time is logged as "-ms".
void Gateway::log_request(const httplib::Request& req, const httplib::Response& res) {
    std::string ms = "-";
    {
        std::lock_guard lock(timing_mutex_);
        if (const auto it = started_.find(&req); it != started_.end()) {
            const auto elapsed = std::chrono::steady_clock::now() - it->second;
            ms = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
            started_.erase(it);
        }
    }
    // Path only: the query of a payment page carries its secret.
    ctx_.log(req.method + " " + req.path + " " + std::to_string(res.status) + " " + ms + "ms");
}

// These requests bypass the library's hooks, so CORS headers and the log line are added here. A
// head with neither method nor path, refused with 400, logs "- - 400 -ms".
httplib::Response Gateway::refusal(const RequestHead& head, const ApiError& error) {
    httplib::Request req;
    req.method = head.method;
    req.path = head.path;
    req.headers = head.headers;
    httplib::Response res;
    send_error(res, error);
    cors_.decorate(req, res);
    ctx_.log((head.method.empty() ? "-" : head.method) + " " + (head.path.empty() ? "-" : head.path) + " " +
             std::to_string(error.status) + " -ms");
    return res;
}

Outcome<int> Gateway::bind() {
    auto port = listener_.bind();
    // Keeps the port really bound, so port() is right even when the settings say 0; on failure the
    // old value stays.
    if (port) ctx_.port = *port;
    return port;
}

void Gateway::run() {
    scheduler_.start();
    server_.set_serving(true);
    listener_.run(
        [this](httplib::Stream& stream, bool close_connection, bool& connection_closed) {
            return server_.serve(stream, close_connection, connection_closed);
        },
        [this](const RequestHead& head, const ApiError& error) { return refusal(head, error); });
}

void Gateway::stop() {
    // Cleared first, so streamed answers can break off before the listener is told to stop. The
    // scheduler runs on until destruction.
    server_.set_serving(false);
    listener_.stop();
}

}  // namespace devgw
