/*
 * Brings a database to the table layout the server uses and fills in the starting credit packages.
 * The tables are created first, because the column check on otps and the package count after it
 * both read them. Every step tests what is already there, so migrate can run again on an existing
 * database without touching its rows.
 */
#include "schema.hpp"


namespace devgw {

void migrate(Db& db) {
    auto c = db.conn();
    // IF NOT EXISTS leaves an existing table exactly as it is, so a column added to this text
    // reaches only new databases; older ones need their own ALTER TABLE, as otps.attempts has
    // below. NOCASE makes "Ann" and "ann" clash as usernames, folding ASCII letters only. Deleting
    // a user cascades to the tables that reference users, which SQLite does only on connections
    // with foreign_keys on; otps are keyed by email and stay. The primary key of
    // coupon_redemptions allows one row per user and code.
    c.exec(R"sql(
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT NOT NULL UNIQUE COLLATE NOCASE,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'active',
  credit_balance INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS tokens (
  hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  expires_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS tokens_user ON tokens(user_id);
CREATE TABLE IF NOT EXISTS otps (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  email TEXT NOT NULL COLLATE NOCASE,
  purpose TEXT NOT NULL,
  code TEXT NOT NULL,
  expires_ms INTEGER NOT NULL,
  consumed INTEGER NOT NULL DEFAULT 0,
  attempts INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS otps_email ON otps(email, purpose);
CREATE TABLE IF NOT EXISTS assets (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  file_name TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  size_bytes INTEGER NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS tasks (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  workflow_key TEXT NOT NULL,
  status TEXT NOT NULL,
  params_json TEXT NOT NULL,
  asset_bindings TEXT NOT NULL,
  credit_cost INTEGER NOT NULL,
  result_kind TEXT,
  result_mime TEXT,
  result_file_name TEXT,
  error_message TEXT,
  epoch INTEGER NOT NULL DEFAULT 0,
  refunded INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS tasks_user ON tasks(user_id, seq);
CREATE INDEX IF NOT EXISTS tasks_status ON tasks(status, seq);
CREATE TABLE IF NOT EXISTS ledger (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  delta INTEGER NOT NULL,
  reason TEXT NOT NULL,
  note TEXT,
  task_id TEXT,
  actor_type TEXT,
  actor_id TEXT,
  payment_order_id TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS ledger_user ON ledger(user_id, id);
CREATE TABLE IF NOT EXISTS packages (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  credits INTEGER NOT NULL,
  bonus_credits INTEGER NOT NULL DEFAULT 0,
  price REAL NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  is_enabled INTEGER NOT NULL DEFAULT 1,
  sort_order INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS orders (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  package_id INTEGER NOT NULL,
  status TEXT NOT NULL,
  amount REAL NOT NULL,
  credits INTEGER NOT NULL,
  out_trade_no TEXT NOT NULL,
  platform_trade_no TEXT,
  package_snapshot TEXT NOT NULL,
  payment_channel TEXT NOT NULL,
  pay_secret TEXT NOT NULL,
  expires_ms INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  paid_at TEXT
);
CREATE INDEX IF NOT EXISTS orders_user ON orders(user_id, seq);
CREATE TABLE IF NOT EXISTS coupons (
  code TEXT PRIMARY KEY,
  credits INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS coupon_redemptions (
  code TEXT NOT NULL,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  PRIMARY KEY (code, user_id)
);
)sql");
    // Data folders made before codes counted their wrong attempts.
    bool has_attempts = false;
    {
        auto columns = c.prepare("SELECT 1 FROM pragma_table_info('otps') WHERE name = 'attempts'");
        has_attempts = columns.step();
    }
    // Guarded because SQLite has no IF NOT EXISTS for columns and a duplicate name is an error. A
    // NOT NULL column added this way needs a default other than NULL; rows already present read as
    // 0.
    if (!has_attempts) c.exec("ALTER TABLE otps ADD COLUMN attempts INTEGER NOT NULL DEFAULT 0");
    // Seed packages once; an operator's later edits survive restarts.
    auto count = c.prepare("SELECT COUNT(*) FROM packages");
    // COUNT(*) gives one row even for an empty table, but it must be stepped to before i64 can
    // read it.
    count.step();
    // Disabled packages count too. Deleting one of the four seeds does not bring it back, while
    // emptying the table makes the next run insert all four again.
    if (count.i64(0) == 0) {
        // The members stand in the order of the INSERT columns and of bind positions 1 to 8 below;
        // a new column has to be added in all three places.
        struct Seed {
            int id;
            const char* name;
            int credits;
            int bonus;
            double price;
            const char* description;
            int enabled;
            int sort;
        };
        // The bonus is stored apart from the base credits: package 2 holds 500 and 50. Its
        // description repeats the 50 as plain text, so the two must be changed together. Package 4
        // is seeded with enabled set to 0, and the sort values step by 10, which leaves room to
        // place other packages between them.
        const Seed seeds[] = {
            {1, "入门体验包", 100, 0, 9.9, "适合初次体验，轻松完成几次图像创作。", 1, 10},
            {2, "创作进阶包", 500, 50, 49, "额外赠送 50 积分，适合日常图像与视频创作。", 1, 20},
            {3, "专业工作室包", 1200, 200, 99, "额外赠送 200 积分，适合高频视频与数字人创作。", 1, 30},
            {4, "限时旧版套餐", 300, 0, 39, "已下架的旧版套餐。", 0, 40},
        };
        for (const Seed& s : seeds) {
            c.prepare("INSERT INTO packages(id,name,credits,bonus_credits,price,description,is_enabled,sort_order) "
                      "VALUES(?,?,?,?,?,?,?,?)")
                .bind(1, s.id)
                .bind(2, s.name)
                .bind(3, s.credits)
                .bind(4, s.bonus)
                .bind(5, s.price)
                .bind(6, s.description)
                .bind(7, s.enabled)
                .bind(8, s.sort)
                .run();
        }
    }
}

}  // namespace devgw
