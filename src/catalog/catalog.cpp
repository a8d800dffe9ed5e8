#include "catalog/catalog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/platform.h"

namespace catalog {

namespace {

void apply_settings(Db& db) {
  // WAL with synchronous NORMAL instead of synchronous OFF and an in-memory
  // journal: a crash in the middle of a write must not damage the catalogue.
  db.exec("PRAGMA journal_mode = WAL;");
  db.exec("PRAGMA synchronous = NORMAL;");
  db.exec("PRAGMA count_changes = OFF;");
  db.exec("PRAGMA temp_store = MEMORY;");
}

LoadFailure folder_not_writable(const std::string& folder, int sys_errno = 0) {
  return {"无法创建数据文件！\n请检查 " + folder + " 目录的写入权限。", 0, sys_errno};
}

LoadFailure file_not_writable(const std::string& db_file, int sys_errno = 0) {
  return {"无法创建数据文件！\n请检查 " + db_file + " 的写入权限。", 0, sys_errno};
}

// Only a file that is no database, or a damaged one, is worth deleting.
LoadFailure not_a_database(const std::string& folder, int sqlite_code) {
  return {"数据库初始失败！\n请删除 " + folder + " 目录下的数据文件。", sqlite_code, 0};
}

// A full or failing disk: the catalogue itself may well be whole.
LoadFailure disk_failure(const std::string& db_file, int sqlite_code, int sys_errno) {
  return {"数据文件无法读写！\n请检查 " + db_file + " 所在的磁盘。", sqlite_code, sys_errno};
}

LoadFailure other_failure(int sqlite_code) { return {"数据库初始失败！", sqlite_code, 0}; }

LoadFailure in_use_by_copy(const std::string& db_file) {
  return {"本软件已在运行！\n数据文件 " + db_file + " 正被另一个运行中的本软件使用，请先关闭它。", 0, 0};
}

LoadFailure in_use(const std::string& db_file, int sqlite_code) {
  return {"数据文件正被其他程序使用！\n请关闭正在使用 " + db_file + " 的程序后再启动本软件。", sqlite_code, 0};
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Takes the program's lock that keeps a second copy off the catalogue: a
// flock on the catalogue file itself, so it needs no file of its own and the
// kernel gives it back when the process ends, however it ends. The empty
// failure when it is held, else why not.
LoadFailure take_lock(Catalog& cat, const std::string& folder) {
  // Created when missing, never truncated: an existing catalogue stays as it is.
  int fd = ::open(cat.DB_File.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    int err = errno;
    bool there = platform::exists(cat.DB_File);
    if (there && !is_regular_file(cat.DB_File)) return not_a_database(folder, SQLITE_CANTOPEN);
    if (err == ENOSPC || err == EDQUOT || err == EIO) return disk_failure(cat.DB_File, 0, err);
    // The message names a missing permission; any other cause is named after it.
    const int named = err == EACCES || err == EPERM || err == EROFS ? 0 : err;
    return there ? file_not_writable(cat.DB_File, named) : folder_not_writable(folder, named);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return in_use_by_copy(cat.DB_File);
    // A file system without flock: the program runs unguarded, as SQLite's own
    // locking still keeps the file whole.
    return {};
  }
  cat.lock_fd = fd;
  return {};
}

}  // namespace

Catalog::~Catalog() { release_catalogue(*this); }

Db open_connection(const std::string& path) {
  Db db(path);
  apply_settings(db);
  return db;
}

LoadFailure catalogue_failure(const DbError& e, const std::string& db_file, const std::string& program_folder) {
  int primary = e.code() & 0xFF;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return in_use(db_file, e.code());
  if (e.code() == SQLITE_READONLY_DIRECTORY) return folder_not_writable(program_folder);
  if (primary == SQLITE_READONLY || primary == SQLITE_PERM) return file_not_writable(db_file);
  if (primary == SQLITE_CANTOPEN) {
    if (!platform::exists(db_file)) return folder_not_writable(program_folder);
    if (!is_regular_file(db_file)) return not_a_database(program_folder, e.code());
    // The catalogue opened, the journal files SQLite keeps beside it did not.
    return folder_not_writable(program_folder);
  }
  if (primary == SQLITE_FULL || primary == SQLITE_IOERR) return disk_failure(db_file, e.code(), 0);
  // Our statements are fixed: one that fails as such meets tables or indexes
  // of the file's own in the way of ours, which is no catalogue of ours.
  if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_ERROR)
    return not_a_database(program_folder, e.code());
  return other_failure(e.code());
}

void release_catalogue(Catalog& cat) {
  // The connection first: closing any descriptor of the file drops the
  // process's SQLite locks on it.
  cat.conn = Db();
  if (cat.lock_fd >= 0) ::close(cat.lock_fd);
  cat.lock_fd = -1;
}

LoadFailure Fn_DB_load(Catalog& cat, const std::string& program_folder) {
  release_catalogue(cat);
  cat.DB_File = platform::join(program_folder, DB_FileName);
  LoadFailure msg = take_lock(cat, program_folder);
  if (msg.empty()) {
    try {
      Db db(cat.DB_File);
      apply_settings(db);
      // Take the write lock and give it back: a catalogue that another
      // process is writing is found now, after the busy timeout, not at the
      // first change the user makes.
      db.exec("BEGIN IMMEDIATE;");
      db.exec("COMMIT;");
      cat.conn = std::move(db);
    } catch (const DbError& e) {
      msg = catalogue_failure(e, cat.DB_File, program_folder);
    }
  }
  if (!msg.empty()) release_catalogue(cat);
  return msg;
}

const std::vector<OwnIndex>& own_indexes() {
  static const std::vector<OwnIndex> all = {
      {"hashchecksum_idx", "target_file", "hashchecksum",
       "create index IF NOT EXISTS hashchecksum_idx on target_file (hashchecksum);"},
      {"pathname_idx", "target_file", "pathname", "create index IF NOT EXISTS pathname_idx on target_file (pathname);"},
      {"pathnamel1_idx", "target_file", "pathnamel1",
       "create index IF NOT EXISTS pathnamel1_idx on target_file (pathnamel1);"},
      {"pathnamel2_idx", "target_file", "pathnamel2",
       "create index IF NOT EXISTS pathnamel2_idx on target_file (pathnamel2);"},
      {"pathnamel3_idx", "target_file", "pathnamel3",
       "create index IF NOT EXISTS pathnamel3_idx on target_file (pathnamel3);"},
      {"pathnamel4_idx", "target_file", "pathnamel4",
       "create index IF NOT EXISTS pathnamel4_idx on target_file (pathnamel4);"},
      {"path_stat_pathname_idx", "path_stat", "pathname",
       "create index IF NOT EXISTS path_stat_pathname_idx on path_stat (pathname);"},
      {"tp_rowid_idx", "target_file", "tp_rowid", "create index IF NOT EXISTS tp_rowid_idx on target_file (tp_rowid);"},
      {"config_item_idx", "sys_config", "item", "create index IF NOT EXISTS config_item_idx on sys_config (item);"},
  };
  return all;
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
  for (const OwnIndex& i : own_indexes())
    if (i.table != std::string_view("sys_config")) db.exec(i.sql);
  db.exec(
      "create table IF NOT EXISTS sys_config (item text primary key not null unique, str_value text, "
      "int_value integer);");
  db.exec(own_indexes().back().sql);
  db.commit();
}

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
