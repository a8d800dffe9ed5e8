#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "catalog/catalog.h"
#include "fixtures/fixtures.h"

using namespace catalog;

namespace {
// Returns a set, so the order of creation does not matter to the comparison.
std::set<std::string> names(Db& db, const char* type) {
  std::set<std::string> out;
  // SQLite names its own objects with this prefix, such as the automatic indexes behind primary
  // keys and unique columns; they would otherwise turn up among the expected names.
  Stmt s = db.prepare("select name from sqlite_master where type = ? and name not like 'sqlite_%'");
  s.bind(1, type);
  while (s.step()) out.insert(s.col_text(0));
  return out;
}
// Returns a vector because the column order is part of what the tests compare. The table name
// becomes part of the SQL text, so it must be a plain name without quotes.
std::vector<std::string> columns(Db& db, const char* table) {
  std::vector<std::string> out;
  Stmt s = db.prepare(std::string("select name from pragma_table_info('") + table + "')");
  while (s.step()) out.push_back(s.col_text(0));
  return out;
}
}  // namespace

std::vector<std::string> schema_sql(Db& db) {
  std::vector<std::string> out;
  // Automatic indexes have NULL as their sql, and joining text with NULL gives NULL in SQL; ifnull
  // keeps their type and name in the result. Sorting by name makes two snapshots comparable.
  Stmt s = db.prepare("select type || ' ' || name || ' ' || ifnull(sql, '') from sqlite_master order by name");
  while (s.step()) out.push_back(s.col_text(0));
  return out;
}
std::string pragma(Db& db, const char* name) {
  Stmt s = db.prepare(std::string("PRAGMA ") + name + ";");
  return s.step() ? s.col_text(0) : "";
}

TEST(Schema, NewCatalogueHasFourTablesAndNineIndexesAndIsIdempotent) {
  // Declared before the connection, so it is destroyed after it and outlives the database file's
  // user.
  fixtures::TempDir dir;
  Db db = open_connection(dir / "c.db");
  Fn_DB_Initial(db);
  auto first = schema_sql(db);
  // The second run must find everything in place: the snapshot of all schema objects has to stay
  // the same, and no transaction may be left open.
  Fn_DB_Initial(db);
  EXPECT_EQ(schema_sql(db), first);
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(names(db, "table"), (std::set<std::string>{"target_path", "target_file", "path_stat", "sys_config"}));
  EXPECT_EQ(names(db, "index"), (std::set<std::string>{"hashchecksum_idx", "pathname_idx", "pathnamel1_idx",
                                                       "pathnamel2_idx", "pathnamel3_idx", "pathnamel4_idx",
                                                       "path_stat_pathname_idx", "tp_rowid_idx", "config_item_idx"}));
  // A new table has tp_rowid first, an upgraded one has it last, so code that must work with both
  // cannot rely on its position.
  EXPECT_EQ(columns(db, "target_file").front(), "tp_rowid");
  EXPECT_EQ(db.query_int("select count(*) from target_file"), 0);
  EXPECT_EQ(columns(db, "target_file"),
            (std::vector<std::string>{"tp_rowid", "filename", "pathname", "pathnamel1", "pathnamel2", "pathnamel3",
                                      "pathnamel4", "inserttime", "hashchecksum", "modifytime", "filesize", "dup_count",
                                      "scan_tag"}));
  EXPECT_EQ(columns(db, "path_stat"),
            (std::vector<std::string>{"pathname", "datavalid", "dup_count", "dup_size", "subdir_count", "alldir_count",
                                      "file_count", "filesize_sum", "filesize_curr_sum", "hashchecksum_count"}));
}

TEST(Schema, ConnectionsSurviveCrashesAndWaitForLocks) {
  fixtures::TempDir dir;
  Db db = open_connection(dir / "c.db");
  // WAL mode is stored in the database file itself, unlike the other settings checked here.
  EXPECT_EQ(pragma(db, "journal_mode"), "wal");
  EXPECT_EQ(pragma(db, "synchronous"), "1");  // NORMAL
  EXPECT_EQ(pragma(db, "temp_store"), "2");   // MEMORY
  // In milliseconds: a connection that meets a lock keeps trying for five seconds before it
  // reports an error.
  EXPECT_EQ(pragma(db, "busy_timeout"), "5000");
  // A second connection (a worker's) gets the same settings.
  Db other = open_connection(dir / "c.db");
  // SQLite keeps these two per connection, so they have to be set again at every opening.
  EXPECT_EQ(pragma(other, "synchronous"), "1");
  EXPECT_EQ(pragma(other, "busy_timeout"), "5000");
}

TEST(Schema, ClosedConnectionFailsCleanly) {
  // A default-constructed Db has no database behind it; its use must end in a DbError.
  Db closed;
  EXPECT_THROW(Fn_DB_Initial(closed), DbError);
  EXPECT_THROW(closed.prepare("select 1"), DbError);
}

namespace {
// Marked folders (path, id) and records (file, folder, id or 0 for NULL).
void mark(Db& db, const std::string& path, int64_t id) {
  // The rowid is given explicitly, so a test can state which id the records should receive.
  Stmt s = db.prepare("insert into target_path (rowid, pathname) values (?, ?)");
  s.bind(1, id).bind(2, path).run();
}
void record(Db& db, const std::string& folder, int64_t id) {
  // Counts across all calls, so several records in one folder still get different filenames.
  static int n = 0;
  Stmt s = db.prepare("insert into target_file (filename, pathname, tp_rowid) values (?, ?, ?)");
  s.bind(1, folder + "f" + std::to_string(n++)).bind(2, folder);
  if (id)
    s.bind(3, id);
  else
    s.bind_null(3);
  s.run();
}
std::vector<std::pair<std::string, std::optional<int64_t>>> ids(Db& db) {
  std::vector<std::pair<std::string, std::optional<int64_t>>> out;
  // Rowid order is the order of insertion here, so the expected list can follow the record calls.
  Stmt s = db.prepare("select pathname, tp_rowid from target_file order by rowid");
  while (s.step()) out.emplace_back(s.col_text(0), s.col_opt_int(1));
  return out;
}
}  // namespace

TEST(FolderIds, MissingIdsGetTheDeepestMarkedFolder) {
  fixtures::TempDir dir;
  Db db = open_connection(dir / "c.db");
  Fn_DB_Initial(db);
  EXPECT_FALSE(has_missing_folder_ids(db));
  // The outer folder is marked first, so a fill in catalogue order would let
  // it claim the inner folder's records.
  mark(db, "/d/A/", 1);
  mark(db, "/d/A/B/", 2);
  mark(db, "/d/my_x/", 3);
  record(db, "/d/A/", 0);
  // Lies under folder 1 and folder 2; the longer path wins, so it gets 2.
  record(db, "/d/A/B/", 0);
  record(db, "/d/A/B/C/", 0);
  // Starts with "/d/A/B" but not with "/d/A/B/": the trailing separator keeps it out of folder 2,
  // and it gets 1.
  record(db, "/d/A/Bz/", 0);
  record(db, "/d/A/B/", 7);   // already set: stays
  record(db, "/d/myXx/", 0);  // "_" is no wildcard: under no marked folder
  record(db, "/elsewhere/", 0);
  EXPECT_TRUE(has_missing_folder_ids(db));
  fill_folder_ids(db);
  using R = std::vector<std::pair<std::string, std::optional<int64_t>>>;
  EXPECT_EQ(ids(db), (R{{"/d/A/", 1},
                        {"/d/A/B/", 2},
                        {"/d/A/B/C/", 2},
                        {"/d/A/Bz/", 1},
                        {"/d/A/B/", 7},
                        {"/d/myXx/", std::nullopt},
                        {"/elsewhere/", std::nullopt}}));
  EXPECT_FALSE(db.in_transaction());
  EXPECT_TRUE(has_missing_folder_ids(db));  // records under no marked folder keep NULL
}

TEST(Schema, OldCatalogueGainsFolderIdAsLastColumn) {
  fixtures::TempDir dir;
  Db db = open_connection(dir / "c.db");
  // A table without tp_rowid that ends in scan_tag and already holds one record.
  db.exec(
      "create table target_file (filename text primary key not null unique, pathname text, pathnamel1 text, "
      "pathnamel2 text, pathnamel3 text, pathnamel4 text, inserttime timestamp DEFAULT CURRENT_TIMESTAMP, "
      "hashchecksum text, modifytime timestamp, filesize integer, dup_count integer, scan_tag text);"
      "insert into target_file (filename, pathname) values ('/a/x', '/a/');");
  Fn_DB_Initial(db);
  auto cols = columns(db, "target_file");
  EXPECT_EQ(cols.back(), "tp_rowid");
  // The upgrade appends the new column and leaves the old order alone.
  EXPECT_EQ(cols[cols.size() - 2], "scan_tag");
  // The record that was there before survives, with NULL in the new column.
  EXPECT_EQ(db.query_int("select count(*) from target_file where tp_rowid is null"), 1);
}

TEST(UnderFolder, MatchesLiteralPrefixOnly) {
  fixtures::TempDir dir;
  Db db = open_connection(dir / "c.db");
  Fn_DB_Initial(db);
  // Each path would slip in under a looser match: "_" and "%" are LIKE wildcards, "/D/" differs
  // only in case, "/mnt/d/my_data/" contains the folder further in, and "0" is the character right
  // after "/" in ASCII, next to the end of a range of paths.
  const char* paths[] = {"/d/my_data/",     "/d/my_data/sub/", "/d/myXdata/", "/d/my_data0/",
                         "/mnt/d/my_data/", "/D/my_data/",     "/d/my%data/", "/d/my_data"};
  Stmt ins = db.prepare("insert into target_file (filename, pathname) values (?, ?)");
  for (const char* p : paths) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset; before the
    // first round the call has no effect.
    ins.reset();
    ins.bind(1, std::string(p) + "f").bind(2, p).run();
  }
  // The condition text and its bound values come from two functions that belong together; the
  // values start at parameter 1 here.
  auto under = [&](const std::string& folder) {
    std::set<std::string> out;
    Stmt q = db.prepare("select pathname from target_file where " + under_folder("pathname"));
    bind_under_folder(q, 1, folder);
    while (q.step()) out.insert(q.col_text(0));
    return out;
  };
  // A folder counts as being under itself.
  EXPECT_EQ(under("/d/my_data/"), (std::set<std::string>{"/d/my_data/", "/d/my_data/sub/"}));
  EXPECT_EQ(under("/d/my%data/"), (std::set<std::string>{"/d/my%data/"}));
  // Each of the paths begins with "/", so the root returns them all.
  EXPECT_EQ(under("/"), (std::set<std::string>(std::begin(paths), std::end(paths))));
}
