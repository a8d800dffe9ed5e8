#include <gtest/gtest.h>

#include <set>

#include "catalog/catalog.h"
#include "fixtures/fixtures.h"

using namespace catalog;

namespace {
std::set<std::string> names(Db& db, const char* type) {
  std::set<std::string> out;
  Stmt s = db.prepare("select name from sqlite_master where type = ? and name not like 'sqlite_%'");
  s.bind(1, type);
  while (s.step()) out.insert(s.col_text(0));
  return out;
}
std::vector<std::string> columns(Db& db, const char* table) {
  std::vector<std::string> out;
  Stmt s = db.prepare(std::string("select name from pragma_table_info('") + table + "')");
  while (s.step()) out.push_back(s.col_text(0));
  return out;
}
}  // namespace

TEST(Schema, NewCatalogueHasFourTablesAndNineIndexesAndIsIdempotent) {
  fixtures::TempDir dir;
  Db db = open_connection(dir / "c.db");
  Fn_DB_Initial(db);
  Fn_DB_Initial(db);
  EXPECT_EQ(names(db, "table"), (std::set<std::string>{"target_path", "target_file", "path_stat", "sys_config"}));
  EXPECT_EQ(names(db, "index"),
            (std::set<std::string>{"hashchecksum_idx", "pathname_idx", "pathnamel1_idx", "pathnamel2_idx",
                                   "pathnamel3_idx", "pathnamel4_idx", "path_stat_pathname_idx", "tp_rowid_idx",
                                   "config_item_idx"}));
  EXPECT_EQ(columns(db, "target_file").front(), "tp_rowid");
  EXPECT_EQ(db.query_int("select count(*) from target_file"), 0);
  Stmt jm = db.prepare("PRAGMA journal_mode;");
  ASSERT_TRUE(jm.step());
  EXPECT_EQ(jm.col_text(0), "wal");
}

TEST(Schema, OldCatalogueGainsFolderIdAsLastColumn) {
  fixtures::TempDir dir;
  Db db = open_connection(dir / "c.db");
  db.exec(
      "create table target_file (filename text primary key not null unique, pathname text, pathnamel1 text, "
      "pathnamel2 text, pathnamel3 text, pathnamel4 text, inserttime timestamp DEFAULT CURRENT_TIMESTAMP, "
      "hashchecksum text, modifytime timestamp, filesize integer, dup_count integer, scan_tag text);"
      "insert into target_file (filename, pathname) values ('/a/x', '/a/');");
  Fn_DB_Initial(db);
  auto cols = columns(db, "target_file");
  EXPECT_EQ(cols.back(), "tp_rowid");
  EXPECT_EQ(cols[cols.size() - 2], "scan_tag");
  EXPECT_EQ(db.query_int("select count(*) from target_file where tp_rowid is null"), 1);
}

TEST(UnderFolder, MatchesLiteralPrefixOnly) {
  fixtures::TempDir dir;
  Db db = open_connection(dir / "c.db");
  Fn_DB_Initial(db);
  const char* paths[] = {"/d/my_data/", "/d/my_data/sub/", "/d/myXdata/", "/d/my_data0/", "/mnt/d/my_data/",
                         "/D/my_data/", "/d/my%data/", "/d/my_data"};
  Stmt ins = db.prepare("insert into target_file (filename, pathname) values (?, ?)");
  for (const char* p : paths) {
    ins.reset();
    ins.bind(1, std::string(p) + "f").bind(2, p).run();
  }
  auto under = [&](const std::string& folder) {
    std::set<std::string> out;
    Stmt q = db.prepare("select pathname from target_file where " + under_folder("pathname"));
    bind_under_folder(q, 1, folder);
    while (q.step()) out.insert(q.col_text(0));
    return out;
  };
  EXPECT_EQ(under("/d/my_data/"), (std::set<std::string>{"/d/my_data/", "/d/my_data/sub/"}));
  EXPECT_EQ(under("/d/my%data/"), (std::set<std::string>{"/d/my%data/"}));
  EXPECT_EQ(under("/"), (std::set<std::string>(std::begin(paths), std::end(paths))));
}
