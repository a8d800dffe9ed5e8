/*
 * Copies a finished catalogue into a newly created one inside a single transaction, then counts
 * the rows on both sides. The secondary indexes are read from the new schema, dropped before the
 * copy and rebuilt one at a time after it. Steps charges each done() with everything since the
 * previous one, so a call has to follow directly on the work it names.
 */
#include "floor.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "catalog/catalog.h"
#include "scan/bulk.h"
#include "scan/engine.h"

namespace bench {

// ru_maxrss is in KiB on Linux. It is a high-water mark that never falls, so a later reading
// includes earlier peaks.
double peak_mb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

namespace {

using Clock = std::chrono::steady_clock;

class Steps {
 public:
  void done(const std::string& what) {
    const auto now = Clock::now();
    const double s = std::chrono::duration<double>(now - last_).count();
    std::printf("  %-44s %7.2f s\n", what.c_str(), s);
    total_ += s;
    last_ = now;
  }
  double total() const { return total_; }

 private:
  Clock::time_point last_ = Clock::now();
  double total_ = 0;
};

}  // namespace

int build_floor(const FloorSpec& spec) {
  // A log left from an earlier target would be taken as belonging to the new file. The target must
  // not be the source, which is read only after this.
  for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((spec.target + suffix).c_str());
  // The source's pages come from the system's cache, as a scan's come from
  // its own memory: read it once before the clock starts.
  {
    catalog::Db src(spec.source);
    src.query_int("select count(*) from (select * from target_file)");
  }
  Steps steps;
  int64_t records = 0;
  {
    catalog::Db db = catalog::open_connection(spec.target);
    catalog::Fn_DB_Initial(db);
    // With automatic checkpoints off, the log's transfer is left to the explicit checkpoint below
    // and timed there. A negative cache_size counts KiB, not pages.
    db.exec("PRAGMA wal_autocheckpoint = 0; PRAGMA cache_size = -" + std::to_string(scan::kScanCacheKiB) + ";");
    {
      catalog::Stmt attach = db.prepare("ATTACH DATABASE ? AS src");
      attach.bind(1, spec.source);
      attach.run();
    }
    steps.done("schema");
    std::vector<std::pair<std::string, std::string>> indexes;
    {
      // Indexes that SQLite makes for key and unique constraints have no sql and cannot be
      // dropped, so they stay.
      catalog::Stmt q = db.prepare(
          "select name, sql from main.sqlite_master where type = 'index' and tbl_name = 'target_file' and sql is not null "
          "order by rowid");
      while (q.step()) indexes.emplace_back(q.col_text(0), q.col_text(1));
    }
    // The checksum index last, where a scan's write-back leaves it in the
    // schema: the result is the scan's catalogue, schema order included.
    std::stable_partition(indexes.begin(), indexes.end(), [](const auto& i) { return i.first != "hashchecksum_idx"; });
    scan::TempStore on_file(db, scan::TempStore::kFile);
    catalog::Transaction tx(db);
    for (const auto& [name, sql] : indexes) db.exec("drop index main." + name);
    // "select *" pairs columns by position: both schemas need the same column order.
    for (const char* table : {"target_path", "path_stat", "sys_config"})
      db.exec(std::string("insert into main.") + table + " select * from src." + table);
    // Every column, rowid included, in rowid order: the table and its key's
    // index grow at their ends.
    db.exec(
        "insert into main.target_file (rowid, tp_rowid, filename, pathname, pathnamel1, pathnamel2, pathnamel3, "
        "pathnamel4, inserttime, hashchecksum, modifytime, filesize, dup_count, scan_tag) select rowid, tp_rowid, "
        "filename, pathname, pathnamel1, pathnamel2, pathnamel3, pathnamel4, inserttime, hashchecksum, modifytime, "
        "filesize, dup_count, scan_tag from src.target_file order by rowid");
    steps.done("records (all columns, in rowid order)");
    for (const auto& [name, sql] : indexes) {
      const bool checksum = name == "hashchecksum_idx";
      scan::CacheSize sort_cache(db, checksum ? spec.checksum_cache_kib : 16384);
      // Set anew for each index, so the checksum index's threads do not carry over to another.
      db.exec("PRAGMA threads = " + std::to_string(checksum ? spec.checksum_threads : 0));
      db.exec(sql);
      steps.done("index " + name);
    }
    tx.commit();
    steps.done("commit");
    // SQLite will not detach a database that an open transaction has read, so this follows the
    // commit.
    db.exec("DETACH DATABASE src");
    records = db.query_int("select count(*) from target_file").value_or(0);
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    steps.done("checkpoint (count and log into the file)");
  }
  steps.done("close");
  int64_t expected = 0;
  {
    catalog::Db src(spec.source);
    // The fallback differs from the 0 above, so two counts without a value do not pass as equal.
    expected = src.query_int("select count(*) from target_file").value_or(-1);
  }
  std::printf("floor: %.2f s, %lld records, peak %.0f MB\n", steps.total(), static_cast<long long>(records), peak_mb());
  return records == expected ? 0 : 1;
}

}  // namespace bench
