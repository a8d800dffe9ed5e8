/*
 * Measures, compacts and resets the catalogue. The size comes from the file system; the other two
 * commit pending work, then run SQL on the caller's connection.
 */
#include "catalog/maintenance.h"

#include <stdexcept>

#include "catalog/catalog.h"
#include "catalog/format.h"
#include "platform/platform.h"

namespace catalog {

std::string db_info_text(int64_t size, const std::string& real_path) {
  return "文件占用容量：" + Fn_FormatSize(size) + "；数据库文件：" + real_path;
}

int64_t Fn_DB_Getsize(const std::string& db_file) {
  auto main = platform::stat_path(db_file);
  if (!main) throw std::runtime_error("cannot read the size of " + db_file);
  // Recent changes live in the write-ahead log until a checkpoint.
  auto wal = platform::stat_path(db_file + "-wal");
  return main->size + (wal ? wal->size : 0);
}

void compact(Db& db) {
  db.commit();
  // VACUUM fails inside a transaction, and its rebuilt pages go through the write-ahead log, so
  // the checkpoint comes last.
  db.exec("VACUUM;");
  db.exec("PRAGMA wal_checkpoint(TRUNCATE);");
}

void reset_catalogue(Db& db) {
  db.commit();
  db.exec("BEGIN TRANSACTION");
  try {
    db.exec("drop table target_path;");
    db.exec("drop table target_file;");
    db.exec("drop table path_stat;");
    Fn_DB_Initial(db);  // re-creates the tables and indexes, and commits
  } catch (...) {
    // Nothing is left to roll back once Fn_DB_Initial has committed.
    if (db.in_transaction()) db.rollback();
    throw;
  }
}

}  // namespace catalog
