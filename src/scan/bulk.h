// Secondary indexes of target_file set aside while one transaction writes
// most of the table, and built anew before it commits.
//
// Maintained row by row, every insert or checksum lands in each index at its
// own place; built after the writes, each index is one sort. The drop and the
// rebuild are in the writer's own transaction, so no committed state ever
// lacks an index: a kill at any moment leaves the catalogue as before the
// transaction or with every index in place.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "catalog/db.h"

namespace scan {

// Rows written at once from which setting indexes aside pays.
inline constexpr int64_t kBulkFrom = 20000;

// True when `writes` rows written into target_file are enough of it that a
// rebuild of its indexes costs less than keeping them up to date.
bool bulk_pays(catalog::Db& db, int64_t writes);

// The connection's temporary storage (PRAGMA temp_store) while it lives,
// then the one it found. The sort of an index rebuild spills to a file, so
// that its memory stays bounded; the statement journal of a statement that
// updates many records stays in memory, where it costs no writes. SQLite
// refuses the change inside a transaction once the connection has opened a
// temporary database (the program makes none): the storage then stays as it
// is, which is slower or less bounded, never wrong.
class TempStore {
 public:
  enum Mode { kFile = 1, kMemory = 2 };
  TempStore(catalog::Db& db, Mode mode);
  ~TempStore();
  TempStore(const TempStore&) = delete;
  TempStore& operator=(const TempStore&) = delete;

 private:
  catalog::Db& db_;
  int64_t before_;
};

// The connection's page cache set to `kib` KiB while it lives; the size it
// found comes back on every exit, a throw included. Never throws on the way out.
class CacheSize {
 public:
  CacheSize(catalog::Db& db, int kib);
  ~CacheSize();
  CacheSize(const CacheSize&) = delete;
  CacheSize& operator=(const CacheSize&) = delete;

 private:
  catalog::Db& db_;
  int64_t before_;
};

// How an index rebuild sorts. The sorter fills lists of up to `cache_kib`
// in memory and writes each sorted list to its temporary file; `threads`
// workers (PRAGMA threads) sort and merge those lists beside the writer.
struct SortPlan {
  int cache_kib = 16384;
  int threads = 0;
};
// Wide keys in no order (the checksums): short lists sort faster, and two
// workers take the sorting off the writer for a few MB more.
inline constexpr SortPlan kRandomKeys{8192, 2};

class IndexesAside {
 public:
  // Drops the named indexes of target_file; only those that index one of
  // `columns` when it is not empty. `db` must be inside a transaction.
  IndexesAside(catalog::Db& db, const std::vector<std::string>& columns = {});
  ~IndexesAside();
  IndexesAside(const IndexesAside&) = delete;
  IndexesAside& operator=(const IndexesAside&) = delete;

  // Builds them again, in their old order, with a bounded cache and the
  // sort on a temporary file: the memory of a rebuild does not grow with the
  // catalogue. When `cancel` is given and becomes true the rebuild is
  // interrupted (it throws; the caller's transaction rolls back).
  void rebuild(const std::function<bool()>& cancel = {}, const SortPlan& plan = {});

 private:
  catalog::Db& db_;
  std::vector<std::string> sql_;
};

// Makes the SQL function `name` of `args` arguments known to the connection
// (direct use only, not from the schema), unless it is already. The scan's
// functions hold no state: what they work on comes as a bound pointer, so
// one stays registered for the connection's life.
void register_function(catalog::Db& db, const char* name, int args,
                       void (*fn)(sqlite3_context*, int, sqlite3_value**));

// Rows the caller holds in memory, as a table for one INSERT ... SELECT that
// writes many records per statement instead of one:
//
//   insert into t (a, b) select c0, c1 from scan_rows where feed = ?
//
// with the feed bound to the parameter (bind_pointer, kType). The statement
// reads rows [lo, hi) of the last range(); `value(row, column, ctx)` gives
// each value with sqlite3_result_*, and a text it hands over without a copy
// must stay as it is until the statement is reset. Columns c0..c9.
class RowFeed {
 public:
  static constexpr const char* kType = "scan::RowFeed";
  static constexpr int kColumns = 10;
  using Value = std::function<void(size_t row, int column, sqlite3_context* ctx)>;

  explicit RowFeed(Value value) : value_(std::move(value)) {}
  // Makes scan_rows known to the connection, unless it is already.
  static void register_on(catalog::Db& db);
  void range(size_t lo, size_t hi) {
    lo_ = lo;
    hi_ = hi;
  }
  size_t lo() const { return lo_; }
  size_t hi() const { return hi_; }
  void value(size_t row, int column, sqlite3_context* ctx) const { value_(row, column, ctx); }

 private:
  Value value_;
  size_t lo_ = 0, hi_ = 0;
};

}  // namespace scan

namespace scan {

// Copies committed pages from the write-ahead log into the catalogue on a
// thread and connection of its own while a scan runs, so that the scan's
// commits do not wait for it: the connections that write a scan's bulk
// transactions leave checkpoints to it (and a checkpoint is as safe on any
// connection: the log stays until its pages are in the file). Inert for a
// catalogue without a file.
class BackgroundCheckpoint {
 public:
  explicit BackgroundCheckpoint(const std::string& file);
  ~BackgroundCheckpoint();  // a last pass, then the thread ends
  BackgroundCheckpoint(const BackgroundCheckpoint&) = delete;
  BackgroundCheckpoint& operator=(const BackgroundCheckpoint&) = delete;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace scan
