#include "catalog/db.h"

namespace catalog {

namespace {
[[noreturn]] void fail(sqlite3* db, int rc, const std::string& what) {
  std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw DbError(what + ": " + reason, db ? sqlite3_extended_errcode(db) : rc, reason);
}
}  // namespace

Db::Db(const std::string& path) {
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still hand back a handle, so the reason and code are copied out before the
    // close frees it.
    std::string reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    int code = db_ ? sqlite3_extended_errcode(db_) : rc;
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError("open " + path + ": " + reason, code, reason);
  }
  sqlite3_busy_timeout(db_, 5000);
  // From here on, result codes carry detail above the low byte: SQLITE_READONLY_DIRECTORY is 1544,
  // and 1544 & 0xFF gives 8, SQLITE_READONLY.
  sqlite3_extended_result_codes(db_, 1);
}

Db& Db::operator=(Db&& o) noexcept {
  if (this != &o) {
    // The v2 close defers freeing the connection while statements remain unfinalized.
    if (db_) sqlite3_close_v2(db_);
    db_ = o.db_;
    o.db_ = nullptr;
  }
  return *this;
}

Db::~Db() {
  if (db_) sqlite3_close_v2(db_);
}

void Db::exec(const std::string& sql) {
  require_open();
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string reason = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw DbError(reason + " [" + sql.substr(0, 80) + "]", rc, reason);
  }
}

Stmt Db::prepare(std::string_view sql) {
  require_open();
  return Stmt(db_, sql);
}

void Db::require_open() const {
  // sqlite3 takes a null handle as misuse with undefined results: fail cleanly.
  if (!db_) throw DbError("the catalogue is not open", SQLITE_MISUSE, "the catalogue is not open");
}

void Db::commit() {
  if (in_transaction()) exec("COMMIT");
}

void Db::rollback() {
  // SQLite ends a transaction by itself on some errors, and ROLLBACK with none open would fail.
  if (in_transaction()) exec("ROLLBACK");
}

std::optional<int64_t> Db::query_int(std::string_view sql) {
  Stmt s = prepare(sql);
  // No row and a NULL value both give nullopt.
  if (!s.step() || s.is_null(0)) return std::nullopt;
  return s.col_int(0);
}

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st_, &tail);
  if (rc != SQLITE_OK) fail(db, rc, "prepare [" + std::string(sql.substr(0, 120)) + "]");
  // Exactly one statement: a second one after it would otherwise be dropped
  // unseen, or, in a text that is not the program's own, be run by a caller
  // that steps through the rest.
  const char* end = sql.data() + sql.size();
  while (tail && tail < end && (*tail == ' ' || *tail == '\t' || *tail == '\n' || *tail == '\r' || *tail == ';'))
    ++tail;
  if (tail && tail < end) {
    sqlite3_finalize(st_);
    st_ = nullptr;
    throw DbError("prepare: more than one statement [" + std::string(sql.substr(0, 120)) + "]", SQLITE_MISUSE,
                  "more than one statement");
  }
}

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    if (st_) sqlite3_finalize(st_);
    st_ = o.st_;
    db_ = o.db_;
    o.st_ = nullptr;
  }
  return *this;
}

Stmt::~Stmt() {
  if (st_) sqlite3_finalize(st_);
}

void Stmt::check(int rc, const char* what) const {
  if (rc != SQLITE_OK) fail(db_, rc, what);
}

Stmt& Stmt::bind(int i, int64_t v) {
  check(sqlite3_bind_int64(st_, i, v), "bind");
  return *this;
}
Stmt& Stmt::bind(int i, double v) {
  check(sqlite3_bind_double(st_, i, v), "bind");
  return *this;
}
Stmt& Stmt::bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so temporaries are fine. A view with null data
  // binds NULL, not empty text.
  check(sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8), "bind");
  return *this;
}
Stmt& Stmt::bind_static(int i, std::string_view v) {
  check(sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8), "bind");
  return *this;
}
Stmt& Stmt::bind_pointer(int i, void* p, const char* type) {
  check(sqlite3_bind_pointer(st_, i, p, type, nullptr), "bind");
  return *this;
}
Stmt& Stmt::bind_null(int i) {
  check(sqlite3_bind_null(st_, i), "bind");
  return *this;
}

bool Stmt::step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  std::string sql = sqlite3_sql(st_) ? sqlite3_sql(st_) : "";
  // Ends the failed run, so the statement does not stay active once the exception leaves.
  sqlite3_reset(st_);
  fail(db_, rc, "step [" + sql.substr(0, 120) + "]");
}

void Stmt::run() {
  while (step()) {
  }
}

void Stmt::reset() {
  sqlite3_reset(st_);
  // Parameters not bound again read as NULL on the next run.
  sqlite3_clear_bindings(st_);
}

void Stmt::rewind() { sqlite3_reset(st_); }

std::string Stmt::col_text(int col) const {
  const auto* p = sqlite3_column_text(st_, col);
  if (!p) return {};
  // The byte count is asked for after the text, since fetching the text may convert the value.
  // Embedded zero bytes are kept.
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st_, col)));
}

std::optional<int64_t> Stmt::col_opt_int(int col) const {
  if (is_null(col)) return std::nullopt;
  return col_int(col);
}

std::optional<std::string> Stmt::col_opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return col_text(col);
}

Transaction::Transaction(Db& db) : db_(db) { db_.exec("BEGIN TRANSACTION"); }

Transaction::~Transaction() {
  if (!done_) {
    try {
      db_.rollback();
    } catch (...) {
      // Nothing more can be done while unwinding; SQLite rolls back on close anyway.
    }
  }
}

void Transaction::commit() {
  db_.exec("COMMIT TRANSACTION;");
  // Reached only when COMMIT succeeded; after a failed one the destructor still rolls back.
  done_ = true;
}

}  // namespace catalog
