// Phase 2/4: bringing one marked folder's file records in line with its walk.
//
// The interface thread sorts the walked paths against the folder's records
// (loaded in two queries, kept in memory), the checker pool reads size and
// time of every new and known path, and one writer thread applies all
// changes in one transaction on its own connection.
#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <cassert>
#include <cmath>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "catalog/catalog.h"
#include "catalog/format.h"
#include "catalog/pathlevel.h"
#include "platform/platform.h"
#include "scan/bulk.h"
#include "scan/engine.h"
#include "scan/pool.h"
#include "scan/wait.h"

namespace scan {

std::vector<std::pair<size_t, size_t>> Fn_split_list(size_t n, int chunks) {
  std::vector<std::pair<size_t, size_t>> out;
  if (chunks < 1) chunks = 1;
  const double len = static_cast<double>(n);
  const double step = len / chunks;
  // A running sum of real numbers, as the slices were always cut: it may end
  // just below the length and add one short slice.
  for (double boundary = 0.0; boundary < len; boundary += step) {
    auto lo = static_cast<size_t>(std::floor(boundary));
    auto hi = std::min(n, static_cast<size_t>(std::floor(boundary + step)));
    out.emplace_back(lo, std::max(lo, hi));
  }
  return out;
}

bool was_modified(const StoredStamp& stored, double mtime, int64_t size) {
  if (!stored.usable) return true;
  if (stored.mtime != mtime) return true;
  return stored.size != size;
}

std::string folder_of(std::string_view filename) {
  size_t i = filename.rfind(platform::OS_PATHSPLITE);
  if (i == std::string_view::npos) return std::string(platform::OS_PATHSPLITE);
  return std::string(filename.substr(0, i + 1));
}

StoredStamp stored_stamp(const catalog::Stmt& q, int time_col, int size_col) {
  auto numeric = [&](int c) {
    int t = q.col_type(c);
    return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
  };
  StoredStamp s;
  // Types first: reading a value may convert it.
  s.usable = numeric(time_col) && numeric(size_col);
  s.mtime = q.col_double(time_col);
  s.size = q.col_int(size_col);
  return s;
}

namespace {

// The folder's records, as far as the walk can meet them, by walk index.
struct Records {
  std::vector<StoredStamp> stamps;  // where `match` is not 0
  std::vector<uint8_t> match;       // 0 no record, 1 this folder's, 2 another folder id's
  PathList vanished;                // this folder's records the walk did not meet
};

using NewRow = NewRecord;
struct ChangedRow {
  uint32_t walk;
  std::string filename;
  double mtime;
  int64_t size;
  bool foreign;
};

// What the checker tasks of one folder share with the interface thread.
struct CheckShared {
  std::atomic<int64_t> checked{0};
  std::atomic<int32_t> stop{0};  // the folder's copy of the stop flag
  std::mutex mu;
  std::vector<LogEntry> failed_reads;    // "文件信息读取 失败" rows
  // Walked paths without a record: slot k for in.fresh[k], written by the
  // task that checks it (no per-task lists to merge: a million rows would
  // leave their growth behind in every thread's heap); kNoRow where the
  // path has a record or could not be read, dropped after the checks.
  std::vector<NewRow> new_rows;
  std::vector<ChangedRow> changed_rows;  // records whose size or time changed
};

struct CheckInput {
  const PathSet* walk;
  const Records* records;
  std::string prefix;  // the folder's real path with separator
  std::string db_path;
  std::vector<uint32_t> fresh;                          // walk indexes
  std::vector<uint32_t> known;                          // walk indexes
};

constexpr uint32_t kNoRow = UINT32_MAX;

void check_fresh(const CheckInput& in, size_t lo, size_t hi, CheckShared& sh, const Pool& pool) {
  std::vector<LogEntry> failed_reads;
  std::vector<ChangedRow> changed_rows;
  std::optional<catalog::Db> db;
  std::optional<catalog::Stmt> lookup;
  int64_t pending = 0;
  for (size_t k = lo; k < hi; ++k) {
    if (sh.stop.load(std::memory_order_relaxed) == 0 && !pool.cancelled()) {
      uint32_t w = in.fresh[k];
      std::string path((*in.walk)[w]);
      auto st = platform::stat_path(path);
      if (!st) {
        failed_reads.push_back({"文件信息读取", "失败", path});
      } else if (platform::path_has_prefix(path, in.prefix)) {
        // Every record under the folder was loaded: this one has none.
        sh.new_rows[k] = {w, st->mtime, st->size};
      } else {
        // Reached through a link from outside the folder: it may be catalogued
        // under another folder id, and is then checked against that record.
        try {
          if (!db) {
            db.emplace(catalog::open_connection(in.db_path));
            lookup.emplace(db->prepare("select modifytime, filesize from target_file where filename = ?"));
          }
          lookup->reset();
          lookup->bind(1, path);
          if (lookup->step()) {
            StoredStamp s = stored_stamp(*lookup, 0, 1);
            if (was_modified(s, st->mtime, st->size)) changed_rows.push_back({w, path, st->mtime, st->size, true});
          } else {
            sh.new_rows[k] = {w, st->mtime, st->size};
          }
          lookup->reset();
        } catch (const std::exception&) {
          failed_reads.push_back({"文件信息读取", "失败", path});
        }
      }
    }
    if (++pending == 64) {
      sh.checked.fetch_add(pending);
      pending = 0;
    }
  }
  {
    std::lock_guard lk(sh.mu);
    sh.failed_reads.insert(sh.failed_reads.end(), failed_reads.begin(), failed_reads.end());
    for (auto& r : changed_rows) sh.changed_rows.push_back(std::move(r));
  }
  sh.checked.fetch_add(pending);
}

void check_known(const CheckInput& in, size_t lo, size_t hi, CheckShared& sh, const Pool& pool) {
  std::vector<LogEntry> failed_reads;
  std::vector<ChangedRow> changed_rows;
  int64_t pending = 0;
  for (size_t k = lo; k < hi; ++k) {
    if (sh.stop.load(std::memory_order_relaxed) == 0 && !pool.cancelled()) {
      uint32_t w = in.known[k];
      std::string path((*in.walk)[w]);
      auto st = platform::stat_path(path);
      if (!st)
        failed_reads.push_back({"文件信息读取", "失败", path});
      else if (was_modified(in.records->stamps[w], st->mtime, st->size))
        changed_rows.push_back({w, std::move(path), st->mtime, st->size, in.records->match[w] != 1});
    }
    if (++pending == 64) {
      sh.checked.fetch_add(pending);
      pending = 0;
    }
  }
  {
    std::lock_guard lk(sh.mu);
    sh.failed_reads.insert(sh.failed_reads.end(), failed_reads.begin(), failed_reads.end());
    for (auto& r : changed_rows) sh.changed_rows.push_back(std::move(r));
  }
  sh.checked.fetch_add(pending);
}

struct WriteResult {
  bool committed = false;
  bool failed = false;
  Failure reason;
  // The rowid of the first new record, the others following it in the
  // order of new_rows; 0 when they cannot be told apart from others.
  int64_t first_new = 0;
};

// What the writer of one folder is handed, and what it hands back.
struct WriteJob {
  std::string db_path;
  const PathSet* walk = nullptr;
  // In name order: the primary-key index grows at its end, and each
  // folder's files come together, so its levels are cut once.
  const std::vector<NewRow>* new_rows = nullptr;
  const std::vector<ChangedRow>* changed_rows = nullptr;
  const PathList* vanished = nullptr;
  int64_t rowid = 0;   // the folder id of the new records
  const Pool* pool = nullptr;  // the writer's own: ended, it writes nothing more
  std::atomic<int64_t> written{0};
  WriteResult result;
};

// New records written per statement.
constexpr size_t kInsertStep = 1000;

// Now in UTC as CURRENT_TIMESTAMP writes it, "YYYY-MM-DD HH:MM:SS".
void stamp_now(char* out, size_t size) {
  const std::time_t t = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&t, &utc);
  std::strftime(out, size, "%Y-%m-%d %H:%M:%S", &utc);
}

// Sorts `rows` by `less`, a strict total order, on up to `threads` threads:
// splitters taken from a sample spread the rows over one bucket per thread,
// each bucket is sorted on its own, and the buckets follow each other, so
// the order is the one a sort on one thread gives.
template <class T, class Less>
void sort_on_threads(std::vector<T>& rows, const Less& less, int threads, size_t parallel_from) {
  const size_t n = rows.size();
  if (threads <= 1 || n < std::max<size_t>(parallel_from, 2)) {
    std::sort(rows.begin(), rows.end(), less);
    return;
  }
  const auto buckets = static_cast<size_t>(std::min(threads, 64));
  constexpr size_t kPerBucket = 64;
  std::vector<T> sample;
  sample.reserve(buckets * kPerBucket);
  for (size_t i = 0; i < buckets * kPerBucket; ++i) sample.push_back(rows[i * n / (buckets * kPerBucket)]);
  std::sort(sample.begin(), sample.end(), less);
  std::vector<T> splitters;
  for (size_t b = 1; b < buckets; ++b) splitters.push_back(sample[b * kPerBucket]);
  // Slice s of the rows is [s * step, (s + 1) * step); counts[s][b] of its
  // rows go to bucket b.
  const size_t slices = buckets;
  const size_t step = n / slices + 1;
  std::vector<uint8_t> bucket_of(n);
  std::vector<std::vector<size_t>> counts(slices, std::vector<size_t>(buckets, 0));
  // body(k) for k in [0, count), each on a thread of its own (on this one
  // when no thread is to be had).
  auto each = [](size_t count, const std::function<void(size_t)>& body) {
    std::vector<std::thread> pool;
    for (size_t k = 1; k < count; ++k) {
      try {
        pool.emplace_back(body, k);
      } catch (const std::system_error&) {
        body(k);
      }
    }
    body(0);
    for (auto& th : pool) th.join();
  };
  auto each_slice = [&](const std::function<void(size_t s, size_t from, size_t to)>& body) {
    each(slices, [&](size_t sl) { body(sl, std::min(n, sl * step), std::min(n, (sl + 1) * step)); });
  };
  each_slice([&](size_t sl, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      const auto b = static_cast<size_t>(std::upper_bound(splitters.begin(), splitters.end(), rows[i], less) -
                                         splitters.begin());
      bucket_of[i] = static_cast<uint8_t>(b);
      ++counts[sl][b];
    }
  });
  std::vector<size_t> start(buckets + 1, 0);
  std::vector<std::vector<size_t>> at(slices, std::vector<size_t>(buckets, 0));
  for (size_t b = 0; b < buckets; ++b) {
    size_t pos = start[b];
    for (size_t sl = 0; sl < slices; ++sl) {
      at[sl][b] = pos;
      pos += counts[sl][b];
    }
    start[b + 1] = pos;
  }
  std::vector<T> out(n);
  each_slice([&](size_t sl, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) out[at[sl][bucket_of[i]]++] = rows[i];
  });
  each(buckets, [&](size_t b) {
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(start[b]), out.begin() + static_cast<std::ptrdiff_t>(start[b + 1]),
              less);
  });
  rows.swap(out);
}

}  // namespace

void sort_by_name(std::vector<NewRecord>& rows, const PathSet& names, int threads, size_t parallel_from) {
  sort_on_threads(rows, [&](const NewRecord& a, const NewRecord& b) { return names[a.walk] < names[b.walk]; },
                  threads, parallel_from);
}

namespace {

// The one writer of a folder's records: everything in one transaction, rolled
// back on any failure and when the pool is ended before the commit.
void write_changes(WriteJob& job) {
  const PathSet& walk = *job.walk;
  const std::vector<NewRow>& new_rows = *job.new_rows;
  const std::vector<ChangedRow>& changed_rows = *job.changed_rows;
  const PathList& vanished = *job.vanished;
  const Pool& pool = *job.pool;
  std::atomic<int64_t>& written = job.written;
  try {
    catalog::Db db = catalog::open_connection(job.db_path);
    // Its commit leaves the checkpoint to the scan's checkpoint thread (or,
    // outside a scan, to the next commit of another connection).
    db.exec("PRAGMA cache_size = -" + std::to_string(kScanCacheKiB) + "; PRAGMA wal_autocheckpoint = 0;");
    // In memory from the transaction's start, which its statements' journals
    // follow (the pages an insert of a thousand records changes, as they
    // were); the index rebuild sorts on file all the same.
    TempStore in_memory(db, TempStore::kMemory);
    // Before the transaction: the look-up is a read, and a transaction that
    // has read gets no wait (busy timeout) for the write lock.
    RowFeed::register_on(db);
    catalog::Transaction tx(db);
    // A new catalogue, or a folder that brings most of it: the indexes are
    // built after the inserts instead of row by row.
    std::optional<IndexesAside> aside;
    if (bulk_pays(db, static_cast<int64_t>(new_rows.size()))) aside.emplace(db);
    // The last change is counted once it is committed, so that the wait
    // goes on polling (and the window on answering) while the indexes are
    // built and the transaction commits.
    const int64_t total = static_cast<int64_t>(new_rows.size() + changed_rows.size() + vanished.size());
    int64_t count = 0;
    auto counted = [&](int64_t n) {
      const int64_t before = count;
      count += n;
      written.fetch_add(std::min(count, total - 1) - std::min(before, total - 1), std::memory_order_relaxed);
    };
    // The new records go in stretches, one statement each, from a feed over
    // new_rows; the names are handed over without a copy (the walk outlives
    // the statements), and so are the folders (pieces of the names) and
    // their levels, kept for the stretch of the statement.
    struct FolderLevels {
      std::string_view folder;
      catalog::PathLevels levels;
    };
    std::deque<FolderLevels> folders;
    // The folder of the row whose columns are being read: SQLite reads them
    // one after another, so it is cut once per row.
    size_t folder_row = SIZE_MAX;
    const FolderLevels* row_folder = nullptr;
    // The insert time of the statement's records, as CURRENT_TIMESTAMP
    // would give it for each of them (the same for one statement).
    char inserted_at[32] = {};
    RowFeed feed([&](size_t i, int column, sqlite3_context* c) {
      const NewRow& row = new_rows[i];
      const std::string_view name = walk[row.walk];
      switch (column) {
        case 0:
          sqlite3_result_text64(c, name.data(), name.size(), SQLITE_STATIC, SQLITE_UTF8);
          return;
        case 1:
          sqlite3_result_double(c, row.mtime);
          return;
        case 2:
          sqlite3_result_int64(c, row.size);
          return;
        case 8:
          sqlite3_result_int64(c, job.rowid);
          return;
        case 9:
          sqlite3_result_text(c, inserted_at, -1, SQLITE_STATIC);
          return;
        default:
          break;
      }
      if (folder_row != i) {
        // folder_of, as a piece of the name.
        const size_t cut = name.rfind(platform::OS_PATHSPLITE);
        const std::string_view f =
            cut == std::string_view::npos ? std::string_view(platform::OS_PATHSPLITE) : name.substr(0, cut + 1);
        if (folders.empty() || folders.back().folder != f) folders.push_back({f, catalog::Fn_pathlevel(std::string(f))});
        folder_row = i;
        row_folder = &folders.back();
      }
      const FolderLevels& at = *row_folder;
      if (column == 3) {
        sqlite3_result_text64(c, at.folder.data(), at.folder.size(), SQLITE_STATIC, SQLITE_UTF8);
        return;
      }
      const std::optional<std::string>& level = at.levels.level[static_cast<size_t>(column - 4)];
      if (level)
        sqlite3_result_text64(c, level->data(), level->size(), SQLITE_STATIC, SQLITE_UTF8);
      else
        sqlite3_result_null(c);
    });
    catalog::Stmt ins = db.prepare(
        "insert into target_file (filename, modifytime, filesize, pathname, pathnamel1, pathnamel2, pathnamel3, "
        "pathnamel4, tp_rowid, inserttime ) select c0, c1, c2, c3, c4, c5, c6, c7, c8, c9 from scan_rows where feed = ?");
    ins.bind_pointer(1, &feed, RowFeed::kType);
    // Bound without a copy: the changed rows and the vanished list outlive
    // the statements.
    catalog::Stmt upd =
        db.prepare("update target_file set modifytime = ?, filesize = ?, hashchecksum=NULL where filename = ?");
    catalog::Stmt del = db.prepare("delete from target_file where filename = ? ;");
    for (size_t lo = 0; lo < new_rows.size(); lo += kInsertStep) {
      if (pool.cancelled()) return;
      const size_t hi = std::min(new_rows.size(), lo + kInsertStep);
      ins.rewind();
      folders.clear();  // the last statement is reset: nothing holds them
      folder_row = SIZE_MAX;
      stamp_now(inserted_at, sizeof inserted_at);
      feed.range(lo, hi);
      ins.run();
      counted(static_cast<int64_t>(hi - lo));
    }
    // A new record's rowid is the largest one plus one, unless the largest
    // possible rowid is taken: when the last record inserted holds the
    // largest rowid, every insert took the next one, so the new records hold
    // consecutive rowids in their order and the queue needs no look-up.
    int64_t first_new = 0;
    if (!new_rows.empty()) {
      const int64_t last = sqlite3_last_insert_rowid(db.handle());
      const int64_t first = last - static_cast<int64_t>(new_rows.size()) + 1;
      catalog::Stmt at = db.prepare("select filename from target_file where rowid = ?");
      at.bind(1, first);
      if (db.query_int("select max(rowid) from target_file") == last && at.step() &&
          at.col_view(0) == walk[new_rows.front().walk])
        first_new = first;
    }
    for (const auto& row : changed_rows) {
      if (pool.cancelled()) return;
      upd.rewind();
      upd.bind(1, row.mtime).bind(2, row.size).bind_static(3, row.filename);
      upd.run();
      counted(1);
    }
    for (std::string_view name : vanished) {
      if (pool.cancelled()) return;
      del.rewind();
      del.bind_static(1, name);
      del.run();
      counted(1);
    }
    if (pool.cancelled()) return;
    if (aside) {
      // Each rebuild reads the whole table. A catalogue that the page cache
      // holds whole is read from memory when the cache keeps its size (the
      // sort of one index then stays in memory too, within the catalogue's
      // size); a smaller cache would send every rebuild back to the log.
      SortPlan plan;
      const int64_t kib = db.query_int("PRAGMA page_count").value_or(INT64_MAX / 65536) *
                          db.query_int("PRAGMA page_size").value_or(65536) / 1024;
      if (kib < kScanCacheKiB) plan.cache_kib = kScanCacheKiB;
      aside->rebuild([&] { return pool.cancelled(); }, plan);
    }
    if (pool.cancelled()) return;
    assert(db.in_transaction());  // invariant 1: nothing above committed a part
    tx.commit();
    job.result.committed = true;
    job.result.first_new = first_new;
    if (count == total && total > 0) written.fetch_add(1, std::memory_order_relaxed);
  } catch (const std::exception& e) {
    job.result.failed = true;
    job.result.reason = failure_of(e);
  }
}

// Records from which a folder's records are read by several connections.
constexpr int64_t kParallelReadFrom = 100000;

void load_records(catalog::Db& db, int64_t rowid, const std::string& prefix, const PathSet& walk, Records& rec) {
  // The folder tests below match whole pieces only with the separator.
  assert(prefix.size() >= platform::OS_PATHSPLITE.size() &&
         prefix.compare(prefix.size() - platform::OS_PATHSPLITE.size(), std::string::npos, platform::OS_PATHSPLITE) == 0);
  rec.stamps.resize(walk.size());
  rec.match.assign(walk.size(), 0);
  // Columns: own (carries this folder's id), name, time, size, below the
  // folder. SQL decides both tests, NULL folder ids included.
  auto take = [&](const catalog::Stmt& q, PathList& vanished) {
    const bool own = q.col_int(0) != 0;
    if (!own && q.col_int(4) == 0) return;
    std::string_view name = q.col_view(1);
    if (auto w = walk.find(name)) {
      rec.match[*w] = own ? 1 : 2;
      rec.stamps[*w] = stored_stamp(q, 2, 3);
    } else if (own) {
      vanished.push(name);
    }
  };
  const std::string cols = "tp_rowid = ?1, filename, modifytime, filesize, " + catalog::under_folder("filename");
  auto bind = [&](catalog::Stmt& q) {
    q.bind(1, rowid);
    int i = catalog::bind_under_folder(q, 2, prefix);
    if (q.bind_count() > 3) catalog::bind_under_folder(q, i, prefix);
  };
  // A folder that holds much of the catalogue is read in one pass in table
  // order; one lookup per record through the indexes would cost more. A
  // large one is read in rowid ranges by several connections: each record
  // meets its own walk index, so the readers never share a slot.
  const int64_t rows = db.query_int("select max(rowid) from target_file").value_or(0);
  if (static_cast<int64_t>(walk.size()) * 2 >= rows) {
    const char* file = sqlite3_db_filename(db.handle(), "main");
    const int threads = rows >= kParallelReadFrom && file && *file ? std::min(8, platform::processor_count()) : 1;
    const std::string sql = "select " + cols + " from target_file not indexed where rowid between ?4 and ?5 ;";
    const int64_t span = rows / threads + 1;
    std::vector<PathList> vanished(static_cast<size_t>(threads));
    std::vector<std::exception_ptr> errors(static_cast<size_t>(threads));
    auto read_range = [&](catalog::Db& c, int t) {
      catalog::Stmt q = c.prepare(sql);
      bind(q);
      q.bind(4, t == 0 ? INT64_MIN : static_cast<int64_t>(t) * span);
      q.bind(5, t == threads - 1 ? INT64_MAX : static_cast<int64_t>(t + 1) * span - 1);
      while (q.step()) take(q, vanished[static_cast<size_t>(t)]);
    };
    if (threads == 1) {
      read_range(db, 0);
    } else {
      std::vector<std::thread> readers;
      for (int t = 0; t < threads; ++t)
        readers.emplace_back([&, t] {
          try {
            catalog::Db c(file);
            read_range(c, t);
          } catch (...) {
            errors[static_cast<size_t>(t)] = std::current_exception();
          }
        });
      for (auto& r : readers) r.join();
      // A reader's own failure, with its code (a locked or damaged catalogue).
      for (const auto& e : errors)
        if (e) std::rethrow_exception(e);
    }
    for (const auto& list : vanished)
      for (std::string_view name : list) rec.vanished.push(name);
    return;
  }
  {
    catalog::Stmt q = db.prepare("select " + cols + " from target_file where tp_rowid = ?1 ;");
    bind(q);
    while (q.step()) take(q, rec.vanished);
  }
  // Records below the folder that belong to another marked folder (one
  // inside this one, scanned on its own): the walk meets them too.
  catalog::Stmt q =
      db.prepare("select " + cols + " from target_file where " + catalog::under_folder("filename") +
                 " and tp_rowid is not ?1 ;");
  bind(q);
  while (q.step()) take(q, rec.vanished);
}

int percent(int64_t count, int64_t total) { return total == 0 ? 100 : static_cast<int>(count * 100 / total); }

}  // namespace

FolderOutcome Fn_Scan_Dir(catalog::Db& db, const std::string& stored_path, int64_t rowid, int cores,
                          const Context& ctx, DigestStore* store, int ahead_threads) {
  Progress& progress = ctx.progress;
  using catalog::Fn_FormatComma;
  FolderOutcome out;
  if (cores < 1) cores = 1;
  const std::string root = platform::real_path(platform::without_trailing_separator(stored_path));
  const std::string prefix = platform::with_separator(root);

  progress.phase(Phase::Walk);
  WalkList walk;
  try {
    Fn_scandirdeep(root, walk, ctx);
  } catch (const std::exception&) {
    // Missing or unmounted: reconciling it would delete all of its records.
    progress.phase(Phase::None);
    progress.log({"扫描目录", "失败", root});
    ctx.count_unread();
    return out;
  }
  out.listed = true;
  progress.phase(Phase::None);
  if (ctx.stop_requested()) {
    out.stopped = true;
    return out;
  }

  assert(out.listed && !ctx.stop_requested());  // invariant 2: only a whole walk is reconciled
  progress.phase(Phase::Reconcile);
  Records records;
  load_records(db, rowid, prefix, walk.paths, records);

  CheckInput in;
  in.walk = &walk.paths;
  in.records = &records;
  in.prefix = prefix;
  in.db_path = sqlite3_db_filename(db.handle(), "main");
  for (size_t w = 0; w < walk.paths.size(); ++w)
    (records.match[w] ? in.known : in.fresh).push_back(static_cast<uint32_t>(w));
  const PathList& vanished = records.vanished;

  const int64_t to_check = static_cast<int64_t>(in.fresh.size() + in.known.size());
  CheckShared sh;
  sh.new_rows.assign(in.fresh.size(), NewRow{kNoRow, 0, 0});
  int64_t counted = 0;
  {
    Pool pool(cores);
    for (auto [lo, hi] : in.fresh.empty() ? decltype(Fn_split_list(0, 1)){} : Fn_split_list(in.fresh.size(), cores))
      pool.submit([&, lo = lo, hi = hi](int) { check_fresh(in, lo, hi, sh, pool); });
    for (auto [lo, hi] : in.known.empty() ? decltype(Fn_split_list(0, 1)){} : Fn_split_list(in.known.size(), cores))
      pool.submit([&, lo = lo, hi = hi](int) { check_known(in, lo, hi, sh, pool); });
    pool.close();
    wait_with_progress(
        pool, to_check,
        [&] {
          // The tasks see the stop through their folder's copy.
          sh.stop.store(ctx.stop.load());
          return counted = sh.checked.load();
        },
        [&](int64_t n) {
          progress.status(ctx.status_prefix + "2/4 核对新增或变更，已核查 " + Fn_FormatComma(n) + "个文件，共" +
                          Fn_FormatComma(to_check) + "，完成" + std::to_string(percent(n, to_check)) + "% ...");
        },
        ctx);
    pool.wait();
  }
  in.fresh = {};
  in.known = {};
  std::erase_if(sh.new_rows, [](const NewRow& r) { return r.walk == kNoRow; });
  if (ctx.stop_requested()) {
    out.stopped = true;
    progress.phase(Phase::None);
    return out;
  }

#ifndef NDEBUG
  // Invariant 3: a walked path with a record (of any folder id) is never inserted.
  for (const NewRow& row : sh.new_rows) assert(records.match[row.walk] == 0);
#endif
  // The stored stamps were for the checks; the read-ahead gets their room.
  records.stamps = {};
  records.match = {};
  const int64_t len_change = static_cast<int64_t>(vanished.size() + sh.changed_rows.size() + sh.new_rows.size());
  WriteJob job;
  const WriteResult& wr = job.result;
  if (len_change > 0) {
    sort_by_name(sh.new_rows, walk.paths, cores);
    // The files the queue will hold, by walk index; each gets a slot of the
    // store.
    std::vector<uint32_t> ahead_slot;
    std::vector<uint32_t> ahead_list;
    size_t first = 0;
    if (store && ahead_threads > 0 && sh.new_rows.size() + sh.changed_rows.size() > 0) {
      ahead_list.reserve(sh.new_rows.size() + sh.changed_rows.size());
      for (const NewRow& row : sh.new_rows) ahead_list.push_back(row.walk);
      for (const ChangedRow& row : sh.changed_rows) ahead_list.push_back(row.walk);
      assert(store->ahead.size() == store->size());  // read-ahead slots come first
      first = store->add(ahead_list.size());
      store->ahead.add(ahead_list.size());
      for (size_t k = 0; k < ahead_list.size(); ++k) store->ahead[first + k] = FileStamp{};
      ahead_slot.assign(walk.paths.size(), kNoSlot);
      for (size_t k = 0; k < ahead_list.size(); ++k) ahead_slot[ahead_list[k]] = static_cast<uint32_t>(first + k);
    }
    Pool writer(1);
    job.db_path = in.db_path;
    job.walk = &walk.paths;
    job.new_rows = &sh.new_rows;
    job.changed_rows = &sh.changed_rows;
    job.vanished = &vanished;
    job.rowid = rowid;
    job.pool = &writer;
    writer.submit([&](int) { write_changes(job); });
    writer.close();
    // The writer is one thread: the spare readers hash meanwhile.
    std::optional<ReadAhead> ahead;
    if (!ahead_list.empty()) ahead.emplace(walk.paths, std::move(ahead_list), *store, first, ahead_threads);
    out.stopped = wait_with_progress(
        writer, len_change, [&] { return job.written.load(); },
        [&](int64_t done) {
          progress.status(ctx.status_prefix + "2/4 核对新增或变更，共核查 " + Fn_FormatComma(counted) + "个文件，有" +
                          std::to_string(len_change) + "个变更。正在更新数据：" + Fn_FormatComma(done) + "，完成" +
                          std::to_string(percent(done, len_change)) + "% ...");
        },
        ctx);
    // Stopped, failed or committed: the files not read by now are read in 3/4.
    if (ahead) ahead->end();
    writer.wait();
    if (ahead) ahead->join();
    if (wr.committed) {
      out.wrote = true;
      out.changes = len_change;
      for (const auto& row : sh.changed_rows)
        if (row.foreign) out.foreign_cleared.push_back(row.filename);
      if (ahead && !out.stopped) out.ahead.slot = std::move(ahead_slot);
      if (wr.first_new > 0) {
        out.ahead.first_new = wr.first_new;
        out.ahead.inserted = std::move(sh.new_rows);  // in name order, which is rowid order
      }
    }
  }
  progress.phase(Phase::None);
  if (wr.failed) {
    progress.log({"核对文件", "失败", "数据库处理异常"});
    out.failure = wr.reason;
  }
  // Check failures are logged whether or not the folder had a change, but
  // not after a stop (the checks were cut short).
  if (!out.stopped && !sh.failed_reads.empty()) {
    progress.log_list(sh.failed_reads);
    ctx.count_unread(static_cast<int64_t>(sh.failed_reads.size()));
  }
  if (!out.ahead.empty() || out.ahead.knows_inserted()) out.ahead.walk = std::move(walk.paths);
  return out;
}

}  // namespace scan
