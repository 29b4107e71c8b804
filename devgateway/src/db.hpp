#pragma once
// SQLite access in WAL mode. All writes go through one connection behind a
// mutex: the statements are short, and serialising them keeps every
// multi-step change (charge plus task, refund plus status) trivially atomic.
// Hot read-only answers (the polled task list, token checks) use a few
// read-only connections so they do not queue behind each other.

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <vector>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "outcome.hpp"

namespace devgw {

// Infrastructure fault (disk full, corrupt file): caught at the HTTP boundary
// and in the scheduler loop, never expected in normal operation.
struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Stmt {
public:
    Stmt(sqlite3* db, std::string_view sql);
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    Stmt(Stmt&&) noexcept;
    ~Stmt();

    Stmt& bind(int index, std::int64_t value);
    Stmt& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Stmt& bind(int index, double value);
    Stmt& bind(int index, std::string_view value);
    Stmt& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Stmt& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Stmt& bind_null(int index);
    Stmt& bind_opt(int index, const std::optional<std::string>& value);

    // Advances; true while a row is available.
    bool step();
    // Runs to completion, for statements without rows.
    void run();

    std::int64_t i64(int col) const;
    double f64(int col) const;
    std::string text(int col) const;
    std::optional<std::string> opt_text(int col) const;
    bool is_null(int col) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Db;

// Holds the connection lock for its lifetime.
class Conn {
public:
    Conn(sqlite3* db, std::unique_lock<std::mutex> lock) : db_(db), lock_(std::move(lock)) {}
    Stmt prepare(std::string_view sql) { return Stmt(db_, sql); }
    void exec(const std::string& sql);
    std::int64_t last_insert_id() const { return sqlite3_last_insert_rowid(db_); }
    int changes() const { return sqlite3_changes(db_); }

private:
    sqlite3* db_;
    std::unique_lock<std::mutex> lock_;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back unless commit() ran.
class Tx {
public:
    explicit Tx(Conn& conn);
    Tx(const Tx&) = delete;
    Tx& operator=(const Tx&) = delete;
    ~Tx();
    void commit();

private:
    Conn& conn_;
    bool done_ = false;
};

class Db {
public:
    static Outcome<std::unique_ptr<Db>> open(const std::filesystem::path& file);
    // Only open() can make the key, so only open() constructs.
    class Key {
        friend class Db;
        Key() = default;
    };
    Db(Key, sqlite3* db) : db_(db) {}
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    Conn conn() { return Conn(db_, std::unique_lock<std::mutex>(mutex_)); }
    // A read-only connection; it sees everything committed before the call.
    Conn reader();

private:
    struct Reader {
        sqlite3* db = nullptr;
        std::mutex mutex;
    };
    sqlite3* db_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Reader>> readers_;
    std::atomic<std::size_t> next_reader_{0};
};

}  // namespace devgw
