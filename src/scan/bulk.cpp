/*
 * Lets a scan write large amounts of target_file rows cheaply. A caller asks whether the volume
 * justifies it, drops the table's indexes inside its open transaction, writes, then rebuilds them
 * before committing; during the rebuild, scoped guards change the connection's settings and put
 * them back on exit. Rows held in memory reach SQL through the feed callbacks, which present a
 * RowFeed bound as a pointer as a read-only table. Independently of this, a thread with its own
 * connection keeps checkpointing the write-ahead log until its owner is destroyed.
 */
#include "scan/bulk.h"

#include <sqlite3.h>

#include <algorithm>
#include <cassert>
#include <exception>
#include <chrono>
#include <string_view>

#include "catalog/catalog.h"

namespace scan {

bool bulk_pays(catalog::Db& db, int64_t writes) {
  if (writes < kBulkFrom) return false;
  // max(rowid) is one step down the table; count(*) would read all of it.
  const int64_t rows = db.query_int("select max(rowid) from target_file").value_or(0);
  // With a highest rowid of 50000, 25000 writes qualify and 24999 do not. An empty table yields
  // NULL, read as 0, so there the kBulkFrom test alone decides.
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

// If the constructor's change was refused, this merely sets the value already in force. Errors are
// swallowed because a destructor that throws ends the program.
TempStore::~TempStore() {
  try {
    db_.exec("PRAGMA temp_store = " + std::to_string(before_) + ";");
  } catch (...) {
  }
}

CacheSize::CacheSize(catalog::Db& db, int kib)
    : db_(db), before_(db.query_int("PRAGMA cache_size").value_or(-2000)) {
  // A negative cache_size counts KiB, a positive one counts pages. before_ keeps its sign, so the
  // old setting returns in its own unit.
  db_.exec("PRAGMA cache_size = -" + std::to_string(kib) + ";");
}

CacheSize::~CacheSize() {
  try {
    db_.exec("PRAGMA cache_size = " + std::to_string(before_) + ";");
  } catch (...) {
  }
}

IndexesAside::IndexesAside(catalog::Db& db, const std::vector<std::string>& columns) : db_(db) {
  catalog::Stmt present = db.prepare(
      "select 1 from sqlite_master where type = 'index' and tbl_name = 'target_file' and name = ?");
  for (const catalog::OwnIndex& i : catalog::own_indexes()) {
    if (std::string_view(i.table) != "target_file") continue;
    if (!columns.empty() && std::find(columns.begin(), columns.end(), i.column) == columns.end()) continue;
    present.reset();
    present.bind(1, std::string(i.name));
    const bool found = present.step();
    // The lookup must be reset before the drop: SQLite refuses to drop an index while a read
    // statement on the same connection is still active.
    present.reset();
    // An index that is absent now is not recorded either, so rebuild creates only what was dropped
    // here.
    if (!found) continue;
    db.exec(std::string("drop index ") + i.name);
    sql_.push_back(i.sql);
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
    // Runs on a throw too, so a cancelled rebuild does not leave its worker count on the
    // connection.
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
    // The handler holds a pointer to the caller's `cancel`, which may be gone after rebuild
    // returns, so it has to be removed on every exit.
    ~NoHandler() { sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr); }
  } no_handler{db_};
  // SQLite calls the handler about every 100000 virtual machine steps; a nonzero return interrupts
  // the running statement, and exec then throws.
  if (cancel)
    sqlite3_progress_handler(
        db_.handle(), 100000,
        [](void* p) -> int { return (*static_cast<const std::function<bool()>*>(p))() ? 1 : 0; },
        const_cast<std::function<bool()>*>(&cancel));
  for (const auto& sql : sql_) db_.exec(sql);
  // Reached only when every index was built. After a throw the list stays filled, which tells the
  // destructor that the transaction must not commit.
  sql_.clear();
}

namespace {

// The eponymous table scan_rows over a RowFeed: usable only with the feed
// given, as `where feed = ?`.
constexpr int kFeedColumn = RowFeed::kColumns;

// `base` has to stay the first member: SQLite hands back a pointer to it, and the callbacks cast
// that pointer to the whole cursor.
struct FeedCursor {
  sqlite3_vtab_cursor base;
  const RowFeed* feed;
  size_t row;
};

int feed_connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
  // Column positions matter: c0 to c9 are 0 to 9, so the hidden `feed` is 10, equal to
  // kFeedColumn.
  const int rc = sqlite3_declare_vtab(db, "create table x(c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, feed hidden)");
  if (rc != SQLITE_OK) return rc;
  sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
  *out = static_cast<sqlite3_vtab*>(sqlite3_malloc(sizeof(sqlite3_vtab)));
  if (!*out) return SQLITE_NOMEM;
  **out = sqlite3_vtab{};
  return SQLITE_OK;
}

int feed_disconnect(sqlite3_vtab* vtab) {
  sqlite3_free(vtab);
  return SQLITE_OK;
}

int feed_best_index(sqlite3_vtab*, sqlite3_index_info* info) {
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    if (c.usable && c.iColumn == kFeedColumn && c.op == SQLITE_INDEX_CONSTRAINT_EQ) {
      info->aConstraintUsage[i].argvIndex = 1;
      // SQLite must not test `feed = ?` again itself: feed_column returns NULL for that column, so
      // the comparison would reject every row.
      info->aConstraintUsage[i].omit = 1;
      info->idxNum = 1;
      info->estimatedCost = 1;
      return SQLITE_OK;
    }
  }
  // Tells the planner that this plan is impossible, so a query without a usable `feed = ?` fails
  // to prepare instead of scanning nothing.
  return SQLITE_CONSTRAINT;
}

int feed_open(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
  auto* c = static_cast<FeedCursor*>(sqlite3_malloc(sizeof(FeedCursor)));
  if (!c) return SQLITE_NOMEM;
  *c = FeedCursor{};
  *out = &c->base;
  return SQLITE_OK;
}

int feed_close(sqlite3_vtab_cursor* cur) {
  sqlite3_free(cur);
  return SQLITE_OK;
}

int feed_filter(sqlite3_vtab_cursor* cur, int idx, const char*, int argc, sqlite3_value** argv) {
  auto* c = reinterpret_cast<FeedCursor*>(cur);
  // sqlite3_value_pointer gives null unless the value was bound as a pointer with the same type
  // string; the cursor is then at its end at once and the query returns no rows.
  c->feed = idx == 1 && argc == 1 ? static_cast<const RowFeed*>(sqlite3_value_pointer(argv[0], RowFeed::kType)) : nullptr;
  c->row = c->feed ? c->feed->lo() : 0;
  return SQLITE_OK;
}

int feed_next(sqlite3_vtab_cursor* cur) {
  ++reinterpret_cast<FeedCursor*>(cur)->row;
  return SQLITE_OK;
}

int feed_eof(sqlite3_vtab_cursor* cur) {
  const auto* c = reinterpret_cast<const FeedCursor*>(cur);
  // `hi` is exclusive: after range(100, 250) rows 100 to 249 are read, and equal bounds give none.
  return !c->feed || c->row >= c->feed->hi();
}

int feed_column(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int column) {
  const auto* c = reinterpret_cast<const FeedCursor*>(cur);
  if (column == kFeedColumn)
    sqlite3_result_null(ctx);
  else
    c->feed->value(c->row, column, ctx);
  return SQLITE_OK;
}

int feed_rowid(sqlite3_vtab_cursor* cur, sqlite3_int64* rowid) {
  *rowid = static_cast<sqlite3_int64>(reinterpret_cast<const FeedCursor*>(cur)->row);
  return SQLITE_OK;
}

sqlite3_module feed_module() {
  sqlite3_module m{};  // eponymous only (no xCreate), read only
  m.xConnect = feed_connect;
  m.xBestIndex = feed_best_index;
  m.xDisconnect = feed_disconnect;
  m.xOpen = feed_open;
  m.xClose = feed_close;
  m.xFilter = feed_filter;
  m.xNext = feed_next;
  m.xEof = feed_eof;
  m.xColumn = feed_column;
  m.xRowid = feed_rowid;
  return m;
}

// SQLite keeps the pointer to this table of callbacks, not a copy, so it needs static lifetime.
const sqlite3_module kFeedModule = feed_module();

}  // namespace

void register_function(catalog::Db& db, const char* name, int args,
                       void (*fn)(sqlite3_context*, int, sqlite3_value**)) {
  // Registered once per connection: registering again would expire the
  // connection's prepared statements, or be refused while one runs.
  catalog::Stmt known = db.prepare("select 1 from pragma_function_list where name = ? and narg = ?");
  known.bind(1, name).bind(2, args);
  if (known.step()) return;
  const int rc =
      sqlite3_create_function(db.handle(), name, args, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, fn, nullptr, nullptr);
  if (rc != SQLITE_OK) throw catalog::DbError(name, rc, sqlite3_errstr(rc));
}

void RowFeed::register_on(catalog::Db& db) {
  catalog::Stmt known = db.prepare("select 1 from pragma_module_list where name = 'scan_rows'");
  if (known.step()) return;
  const int rc = sqlite3_create_module(db.handle(), "scan_rows", &kFeedModule, nullptr);
  if (rc != SQLITE_OK) throw catalog::DbError("scan_rows", rc, sqlite3_errstr(rc));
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
        // Read before the pass, so that once done_ is set one more full pass begins after it and
        // covers commits made before the destructor ran.
        const bool last = done_;
        // The lock is released during the checkpoint so that the destructor can set done_ while a
        // pass is running.
        lk.unlock();
        // A passive checkpoint copies what it can without waiting for readers or writers; pages it
        // cannot copy yet are left for a later pass.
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
  // The thread uses this object's mutex, condition variable and flag, so it must have ended before
  // they are destroyed.
  thread_.join();
}

}  // namespace scan
