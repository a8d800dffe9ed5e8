#include "catalog/catalog.h"

#include <algorithm>

#include "app/globals.h"
#include "catalog/statuslog.h"
#include "platform/platform.h"

namespace catalog {

namespace {

void apply_settings(Db& db) {
  // WAL with synchronous NORMAL instead of synchronous OFF and an in-memory
  // journal: a crash in the middle of a write must not damage the catalogue.
  try {
    db.exec("PRAGMA journal_mode = WAL;");
  } catch (const DbError&) {
    // A catalogue that cannot be written (a read-only program folder) cannot
    // switch to WAL. It keeps its rollback journal on disk, which is just as
    // safe, and start-up goes on to report the folder it cannot write.
  }
  db.exec("PRAGMA synchronous = NORMAL;");
  db.exec("PRAGMA count_changes = OFF;");
  db.exec("PRAGMA temp_store = MEMORY;");
}

}  // namespace

Db open_connection(const std::string& path) {
  Db db(path);
  apply_settings(db);
  return db;
}

Db open_connection() { return open_connection(DB_File); }

void Fn_DB_load() {
  DB_File = platform::join(app::TamselFilePath, DB_FileName);
  Db db(DB_File);
  if (!platform::exists(DB_File)) {
    // No cursor for a file that is not there: the schema step then fails
    // and reports it.
    app::SystemFailMsg = "无法创建数据文件！\n请检查 " + DB_File + " 的写入权限。";
    conn = Db();
    return;
  }
  apply_settings(db);
  conn = std::move(db);
}

void Fn_DB_Initial(Db& db) {
  db.exec(
      "create table IF NOT EXISTS target_path (pathname text primary key not null unique, "
      "markedtime timestamp DEFAULT CURRENT_TIMESTAMP, finishedtime timestamp);");
  db.exec(
      "create table IF NOT EXISTS target_file (tp_rowid integer, filename text primary key not null unique, "
      "pathname text, pathnamel1 text, pathnamel2 text, pathnamel3 text, pathnamel4 text, "
      "inserttime timestamp DEFAULT CURRENT_TIMESTAMP, hashchecksum text, modifytime timestamp, "
      "filesize integer, dup_count integer, scan_tag text);");
  try {
    db.exec("ALTER TABLE target_file ADD COLUMN tp_rowid integer;");
  } catch (const DbError&) {
    // The column exists already: every catalogue but one of an earlier version.
  }
  db.exec(
      "create table IF NOT EXISTS path_stat (pathname text primary key not null unique, datavalid integer, "
      "dup_count integer, dup_size integer, subdir_count integer, alldir_count integer, file_count integer, "
      "filesize_sum integer, filesize_curr_sum integer, hashchecksum_count integer);");
  db.exec("create index IF NOT EXISTS hashchecksum_idx on target_file (hashchecksum);");
  db.exec("create index IF NOT EXISTS pathname_idx on target_file (pathname);");
  db.exec("create index IF NOT EXISTS pathnamel1_idx on target_file (pathnamel1);");
  db.exec("create index IF NOT EXISTS pathnamel2_idx on target_file (pathnamel2);");
  db.exec("create index IF NOT EXISTS pathnamel3_idx on target_file (pathnamel3);");
  db.exec("create index IF NOT EXISTS pathnamel4_idx on target_file (pathnamel4);");
  db.exec("create index IF NOT EXISTS path_stat_pathname_idx on path_stat (pathname);");
  db.exec("create index IF NOT EXISTS tp_rowid_idx on target_file (tp_rowid);");
  db.exec(
      "create table IF NOT EXISTS sys_config (item text primary key not null unique, str_value text, "
      "int_value integer);");
  db.exec("create index IF NOT EXISTS config_item_idx on sys_config (item);");
  db.commit();
}

void Fn_DB_Initial() { Fn_DB_Initial(conn); }

bool has_missing_folder_ids(Db& db) {
  Stmt probe = db.prepare("select filename from target_file where tp_rowid ISNULL limit 1 ;");
  return probe.step();
}

void fill_folder_ids(Db& db) {
  std::vector<std::pair<std::string, int64_t>> folders;
  {
    Stmt q = db.prepare("select pathname, rowid from target_path ; ");
    while (q.step()) folders.emplace_back(q.col_text(0), q.col_int(1));
  }
  // Deepest marked folder first: a nested folder is longer than the folder
  // holding it, so each record is claimed by the deepest marked folder above
  // it. Ids that are already set stay as they are.
  std::stable_sort(folders.begin(), folders.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  Transaction tx(db);
  Stmt up = db.prepare("update target_file set tp_rowid = ? where tp_rowid ISNULL and " + under_folder("pathname") +
                       " ;");
  for (const auto& [path, id] : folders) {
    up.reset();
    up.bind(1, id);
    bind_under_folder(up, 2, path);
    up.run();
  }
  tx.commit();
}

void Fn_tprowid_update() {
  if (!has_missing_folder_ids(conn)) return;
  Fn_Status_Update("正在更新升级数据库...");
  fill_folder_ids(conn);
}

std::string under_folder(std::string_view column) {
  // A half-open range on the binary collation: index-friendly, and no
  // character of the folder path can act as a wildcard.
  std::string c(column);
  return "(" + c + " >= ? AND " + c + " < ?)";
}

std::string prefix_upper_bound(const std::string& prefix) {
  std::string s = prefix;
  while (!s.empty()) {
    auto last = static_cast<unsigned char>(s.back());
    if (last < 0xFF) {
      s.back() = static_cast<char>(last + 1);
      return s;
    }
    s.pop_back();
  }
  // Every text begins with the empty prefix: no upper bound short of the largest.
  return std::string(8, '\xFF');
}

int bind_under_folder(Stmt& st, int i, const std::string& folder) {
  st.bind(i, folder);
  st.bind(i + 1, prefix_upper_bound(folder));
  return i + 2;
}

}  // namespace catalog
