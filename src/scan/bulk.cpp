#include "scan/bulk.h"

#include <sqlite3.h>

#include <algorithm>
#include <cassert>
#include <exception>
#include <chrono>

namespace scan {

bool bulk_pays(catalog::Db& db, int64_t writes) {
  if (writes < kBulkFrom) return false;
  // max(rowid) is one step down the table; count(*) would read all of it.
  const int64_t rows = db.query_int("select max(rowid) from target_file").value_or(0);
  return writes * 2 >= rows;
}

TempStore::TempStore(catalog::Db& db, Mode mode)
    : db_(db), before_(db.query_int("PRAGMA temp_store").value_or(0)) {
  try {
    db_.exec("PRAGMA temp_store = " + std::to_string(static_cast<int>(mode)) + ";");
  } catch (const catalog::DbError&) {
    // Refused inside a transaction: the storage stays as it is.
  }
}

TempStore::~TempStore() {
  try {
    db_.exec("PRAGMA temp_store = " + std::to_string(before_) + ";");
  } catch (...) {
  }
}

CacheSize::CacheSize(catalog::Db& db, int kib)
    : db_(db), before_(db.query_int("PRAGMA cache_size").value_or(-2000)) {
  db_.exec("PRAGMA cache_size = -" + std::to_string(kib) + ";");
}

CacheSize::~CacheSize() {
  try {
    db_.exec("PRAGMA cache_size = " + std::to_string(before_) + ";");
  } catch (...) {
  }
}

IndexesAside::IndexesAside(catalog::Db& db, const std::vector<std::string>& columns) : db_(db) {
  std::vector<std::pair<std::string, std::string>> found;
  {
    catalog::Stmt q = db.prepare(
        "select name, sql from sqlite_master where type = 'index' and tbl_name = 'target_file' and sql is not null "
        "order by rowid");
    while (q.step()) found.emplace_back(q.col_text(0), q.col_text(1));
  }
  catalog::Stmt cols = db.prepare("select name from pragma_index_info(?)");
  for (const auto& [name, sql] : found) {
    bool wanted = columns.empty();
    cols.reset();
    cols.bind(1, name);
    while (!wanted && cols.step())
      wanted = std::find(columns.begin(), columns.end(), cols.col_text(0)) != columns.end();
    cols.reset();
    if (!wanted) continue;
    std::string quoted;
    for (char c : name) {
      if (c == '"') quoted += '"';
      quoted += c;
    }
    db.exec("drop index \"" + quoted + "\"");
    sql_.push_back(sql);
  }
}

IndexesAside::~IndexesAside() {
  // Invariant 7: indexes set aside are built again before the transaction
  // commits; if they were not, it must still be open (to roll back), or be
  // ending through a failure.
  assert(sql_.empty() || db_.in_transaction() || std::uncaught_exceptions() > 0);
}

void IndexesAside::rebuild(const std::function<bool()>& cancel, const SortPlan& plan) {
  if (sql_.empty()) return;
  // The sorter keeps as much in memory as the page cache may hold and
  // writes the rest to its temporary file.
  TempStore on_file(db_, TempStore::kFile);
  CacheSize sort_cache(db_, plan.cache_kib);
  const int64_t threads_before = db_.query_int("PRAGMA threads").value_or(0);
  struct Threads {
    catalog::Db& db;
    int64_t before;
    ~Threads() {
      try {
        db.exec("PRAGMA threads = " + std::to_string(before));
      } catch (...) {
      }
    }
  } threads{db_, threads_before};
  db_.exec("PRAGMA threads = " + std::to_string(plan.threads));
  struct NoHandler {
    catalog::Db& db;
    ~NoHandler() { sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr); }
  } no_handler{db_};
  if (cancel)
    sqlite3_progress_handler(
        db_.handle(), 100000,
        [](void* p) -> int { return (*static_cast<const std::function<bool()>*>(p))() ? 1 : 0; },
        const_cast<std::function<bool()>*>(&cancel));
  for (const auto& sql : sql_) db_.exec(sql);
  sql_.clear();
}

BackgroundCheckpoint::BackgroundCheckpoint(const std::string& file) {
  if (file.empty()) return;
  thread_ = std::thread([this, file] {
    try {
      catalog::Db db(file);
      // A connection learns that the file keeps a write-ahead log only on
      // its first read; until then a checkpoint does nothing.
      db.query_int("select count(*) from sqlite_master");
      std::unique_lock lk(mu_);
      for (;;) {
        const bool last = done_;
        lk.unlock();
        sqlite3_wal_checkpoint_v2(db.handle(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        lk.lock();
        if (last) return;
        cv_.wait_for(lk, std::chrono::milliseconds(100), [this] { return done_; });
      }
    } catch (const std::exception&) {
      // Without its connection the next commit of another one checkpoints.
    }
  });
}

BackgroundCheckpoint::~BackgroundCheckpoint() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lk(mu_);
    done_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

}  // namespace scan
