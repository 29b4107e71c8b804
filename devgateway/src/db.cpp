/*
 * Wraps SQLite handles in objects that release them on scope exit and turns SQLite errors into
 * DbError. Db hands out a Conn, which holds its connection's mutex while it lives; statements and
 * transactions are made from that Conn and must end before it does. Writes use the single
 * connection from conn(), while reader() rotates over read-only ones. Only open() reports failure
 * as an Outcome instead of throwing.
 */
#include "db.hpp"

namespace devgw {

namespace {
[[noreturn]] void fail(sqlite3* db, const char* what) {
    throw DbError(std::string(what) + ": " + sqlite3_errmsg(db));
}
}  // namespace

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
        fail(db, "prepare");
}

// Clearing the source leaves one owner, so the statement is finalized once.
Stmt::Stmt(Stmt&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }

Stmt::~Stmt() {
    if (stmt_) sqlite3_finalize(stmt_);
}

Stmt& Stmt::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
    return *this;
}

Stmt& Stmt::bind(int index, double value) {
    if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
    return *this;
}

Stmt& Stmt::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may die before step().
    if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        fail(db_, "bind");
    return *this;
}

Stmt& Stmt::bind_null(int index) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_, "bind");
    return *this;
}

Stmt& Stmt::bind_opt(int index, const std::optional<std::string>& value) {
    return value ? bind(index, *value) : bind_null(index);
}

bool Stmt::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, "step");
}

void Stmt::run() {
    while (step()) {
    }
}

std::int64_t Stmt::i64(int col) const { return sqlite3_column_int64(stmt_, col); }
double Stmt::f64(int col) const { return sqlite3_column_double(stmt_, col); }

std::string Stmt::text(int col) const {
    // Fetch the text before its byte count, since the fetch may convert the value and change its
    // length. Using that count keeps embedded NULs; SQL NULL becomes an empty string, which
    // opt_text tells apart.
    const auto* p = sqlite3_column_text(stmt_, col);
    if (!p) return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<std::string> Stmt::opt_text(int col) const {
    if (is_null(col)) return std::nullopt;
    return text(col);
}

bool Stmt::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

void Conn::exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "exec failed";
        sqlite3_free(message);
        throw DbError(text);
    }
}

// IMMEDIATE takes the write lock at the start, so a later write in the transaction cannot fail on
// upgrading from a read lock.
Tx::Tx(Conn& conn) : conn_(conn) { conn_.exec("BEGIN IMMEDIATE"); }

Tx::~Tx() {
    if (!done_) {
        // A destructor may run during unwinding, where a second exception would end the process.
        try {
            conn_.exec("ROLLBACK");
        } catch (const DbError&) {
            // Nothing more can be done; the connection reports on its next use.
        }
    }
}

void Tx::commit() {
    conn_.exec("COMMIT");
    // Set only after COMMIT succeeds; if it throws, the destructor still rolls back.
    done_ = true;
}

Outcome<std::unique_ptr<Db>> Db::open(const std::filesystem::path& file) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = raw ? sqlite3_errmsg(raw) : "out of memory";
        // A failed open can still leave a handle to free; closing null does nothing.
        sqlite3_close(raw);
        return ApiError{500, "cannot open database " + file.string() + ": " + message};
    }
    auto db = std::make_unique<Db>(Key{}, raw);
    try {
        auto c = db->conn();
        c.exec("PRAGMA journal_mode=WAL");
        c.exec("PRAGMA synchronous=NORMAL");
        c.exec("PRAGMA foreign_keys=ON");
        c.exec("PRAGMA busy_timeout=5000");
    } catch (const DbError& e) {
        return ApiError{500, e.what()};
    }
    // Readers open last because they cannot create the file or switch it to WAL. On an early
    // return, db's destructor closes whatever was opened.
    for (int i = 0; i < 4; ++i) {
        auto reader = std::make_unique<Reader>();
        if (sqlite3_open_v2(file.c_str(), &reader->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK) {
            std::string message = reader->db ? sqlite3_errmsg(reader->db) : "out of memory";
            sqlite3_close(reader->db);
            return ApiError{500, "cannot open database for reading: " + message};
        }
        sqlite3_busy_timeout(reader->db, 5000);
        db->readers_.push_back(std::move(reader));
    }
    return db;
}

Conn Db::reader() {
    // Picks by turn, not by idleness: with four readers, counter values 0 to 5 give 0, 1, 2, 3, 0,
    // 1. The call waits if that reader is busy.
    Reader& r = *readers_[next_reader_.fetch_add(1, std::memory_order_relaxed) % readers_.size()];
    return Conn(r.db, std::unique_lock<std::mutex>(r.mutex));
}

Db::~Db() {
    for (auto& r : readers_) sqlite3_close_v2(r->db);
    sqlite3_close_v2(db_);
}

}  // namespace devgw
