// The folder loop of a scan and the phases after it, without the window.
#include <sqlite3.h>

#include <cstdlib>
#include <new>
#include <string>
#include <system_error>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "catalog/db.h"
#include "platform/platform.h"
#include "scan/bulk.h"
#include "scan/engine.h"

namespace scan {

Failure failure_of(const std::exception& e) {
  if (const auto* d = dynamic_cast<const catalog::DbError*>(&e)) return {Failure::Kind::Catalogue, d->code()};
  if (const auto* s = dynamic_cast<const std::system_error*>(&e)) return {Failure::Kind::System, s->code().value()};
  if (dynamic_cast<const std::bad_alloc*>(&e)) return {Failure::Kind::Memory, 0};
  return {Failure::Kind::Internal, 0};
}

ScanOutcome run_scan(catalog::Db& db, const std::vector<std::string>& folders, int cores, int readers,
                     const Context& ctx, const std::function<void()>& after_checksums,
                     const std::function<void()>& count_duplicates) {
  ScanOutcome out;
  HashQueue queue;
  // A larger page cache for the scan only; the connection gets its own back.
  CacheSize cache(db, kScanCacheKiB);
  // The scan's commits leave the log's pages to a checkpoint on a thread of
  // its own; the connection's own setting comes back after the scan.
  const char* file = sqlite3_db_filename(db.handle(), "main");
  struct AutoCheckpoint {
    catalog::Db& db;
    int64_t before;
    explicit AutoCheckpoint(catalog::Db& d) : db(d), before(d.query_int("PRAGMA wal_autocheckpoint").value_or(1000)) {
      db.exec("PRAGMA wal_autocheckpoint = 0");
    }
    ~AutoCheckpoint() {
      try {
        db.exec("PRAGMA wal_autocheckpoint = " + std::to_string(before));
      } catch (...) {
      }
    }
  } auto_checkpoint(db);
  BackgroundCheckpoint checkpoint(file ? file : "");
  // An open transaction of this connection would hold the writer threads off.
  db.commit();
  catalog::Stmt find = db.prepare("select rowid from target_path where pathname = ? ");
  for (const std::string& path : folders) {
    find.reset();
    find.bind(1, path);
    std::optional<int64_t> rowid;
    if (find.step()) rowid = find.col_int(0);
    find.reset();
    ctx.status_prefix = "扫描 " + platform::base_name(path) + " ->";
    if (ctx.stop_requested()) continue;
    if (!rowid) {
      // Unmarked meanwhile: nothing of it may be written.
      ctx.progress.log({"扫描目录", "失败", path});
      ctx.count_unread();
      continue;
    }
    FolderOutcome f;
    try {
      f = Fn_Scan_Dir(db, path, *rowid, cores, ctx, &queue.digests, readers - 1);
      ++out.folders;
    } catch (const std::exception& e) {
      ctx.progress.log({"核对文件", "失败", "数据库处理异常"});
      out.failure = failure_of(e);
      break;
    }
    out.wrote = out.wrote || f.wrote;
    out.changes += f.changes;
    if (f.failure) {
      out.failure = f.failure;
      break;
    }
    if (!f.listed || ctx.stop_requested()) continue;
    try {
      Fn_HashCheckSum_filecheck(db, *rowid, queue, ctx, f.foreign_cleared, &f.ahead);
    } catch (const std::exception& e) {
      ctx.progress.log({"生成文件校验码", "失败", "数据库处理异常"});
      out.failure = failure_of(e);
      break;
    }
  }
  if (!ctx.stop_requested() && !out.failure) {
    ctx.status_prefix = "扫描 3/4 ";
    ctx.progress.phase(Phase::Checksums);
    out.hashing = hash_queue(db, queue, readers, ctx);
    ctx.progress.phase(Phase::None);
    out.wrote = out.wrote || out.hashing.written > 0;
    out.failure = out.hashing.failure;
    if (after_checksums) after_checksums();
  }
  if (!ctx.stop_requested() && !out.failure) {
#if defined(__GLIBC__)
    // The phases' lists, the queue, its digests and the write-back's cache
    // are freed now, but the allocator keeps them (about 170 MB after a
    // first scan of 1,000,000 files) with the heap of the thread that made
    // them, where the counting's threads, on heaps of their own, would not
    // reuse them: a later scan in the same process would grow past them.
    // After a rescan with nothing to hash it costs nothing measurable.
    malloc_trim(0);
#endif
    ctx.status_prefix = "扫描 4/4 ";
    ctx.progress.phase(Phase::Counting);
    if (count_duplicates) count_duplicates();
    ctx.progress.phase(Phase::None);
  }
  out.stopped = ctx.stop_requested();
  out.unread = ctx.unread.load();
  return out;
}

}  // namespace scan
