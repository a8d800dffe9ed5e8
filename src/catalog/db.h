// Small RAII layer over sqlite3: a connection, prepared statements with typed
// binds and columns, and a transaction guard that rolls back unless committed.
// Every value goes in as a bound parameter.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace catalog {

class DbError : public std::runtime_error {
 public:
  DbError(const std::string& what, int code, std::string reason = {})
      : std::runtime_error(what), code_(code), reason_(std::move(reason)) {}
  // SQLite's extended result code.
  int code() const { return code_; }
  // SQLite's own words for the failure, without the statement.
  const std::string& reason() const { return reason_; }

 private:
  int code_;
  std::string reason_;
};

class Stmt;

class Db {
 public:
  Db() = default;
  // Opens (creating when missing) read-write with a 5-second busy timeout.
  explicit Db(const std::string& path);
  Db(Db&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Db& operator=(Db&& o) noexcept;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  bool is_open() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }
  // Runs one or more statements without parameters.
  void exec(const std::string& sql);
  Stmt prepare(std::string_view sql);
  bool in_transaction() const { return db_ && !sqlite3_get_autocommit(db_); }
  // Commits an open transaction; does nothing when none is open.
  void commit();
  void rollback();
  int64_t changes() const { return sqlite3_changes64(db_); }
  // Single-value query helpers.
  std::optional<int64_t> query_int(std::string_view sql);

 private:
  void require_open() const;
  sqlite3* db_ = nullptr;
};

class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3* db, std::string_view sql);
  Stmt(Stmt&& o) noexcept : st_(o.st_), db_(o.db_) { o.st_ = nullptr; }
  Stmt& operator=(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  // Binds are 1-based like sqlite's own; each returns *this for chaining.
  Stmt& bind(int i, int64_t v);
  Stmt& bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }
  Stmt& bind(int i, double v);
  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  Stmt& bind_null(int i);
  // Hands `p` to the SQL functions that ask for a pointer of `type`
  // (sqlite3_value_pointer); it must outlive the statement's runs.
  Stmt& bind_pointer(int i, void* p, const char* type);
  // Binds text without copying it: the bytes must stay as they are until the
  // parameter is bound again or the statement is finalized.
  Stmt& bind_static(int i, std::string_view v);

  // Steps once; true while a row is available.
  bool step();
  // Steps to the end (for statements that return no rows).
  void run();
  // Resets for re-execution and clears the bindings.
  void reset();
  // Resets for re-execution and keeps the bindings: for a loop that binds
  // every parameter anew on each run.
  void rewind();

  bool is_null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
  int col_type(int col) const { return sqlite3_column_type(st_, col); }
  int64_t col_int(int col) const { return sqlite3_column_int64(st_, col); }
  double col_double(int col) const { return sqlite3_column_double(st_, col); }
  std::string col_text(int col) const;
  std::optional<int64_t> col_opt_int(int col) const;
  std::optional<std::string> col_opt_text(int col) const;
  // The column's text without a copy; valid until the next step or reset.
  std::string_view col_view(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(st_, col))) : std::string_view();
  }
  int bind_count() const { return sqlite3_bind_parameter_count(st_); }

 private:
  void check(int rc, const char* what) const;
  sqlite3_stmt* st_ = nullptr;
  sqlite3* db_ = nullptr;
};

// Begins on construction ("BEGIN TRANSACTION"); rolls back on destruction
// unless commit() ran, so a failure never leaves half of a batch behind.
class Transaction {
 public:
  explicit Transaction(Db& db);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void commit();

 private:
  Db& db_;
  bool done_ = false;
};

}  // namespace catalog
