// The settings store and the catalogue upkeep on real catalogues, without a
// window.
#include <gtest/gtest.h>

#include <limits>

#include "catalog/catalog.h"
#include "catalog/maintenance.h"
#include "catalog/settings.h"
#include "fixtures/fixtures.h"
#include "platform/platform.h"

using namespace catalog;

namespace {

// Gives each test a new catalogue file in its own temporary folder, set up by Fn_DB_Initial. Tests
// call the load and store functions on it and then look at the sys_config rows directly, because a
// load may also write: the returned value and the stored row are separate results.
class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    db = open_connection(dir / "c.db");
    Fn_DB_Initial(db);
  }
  // A missing row and a row holding NULL both come back as nullopt; use rows() to tell them apart.
  std::optional<int64_t> int_value(const std::string& item) {
    Stmt q = db.prepare("select int_value from sys_config where item = ?");
    q.bind(1, item);
    if (!q.step()) return std::nullopt;
    return q.col_opt_int(0);
  }
  int64_t rows(const std::string& table) { return *db.query_int("select count(*) from " + table); }
  // Declared before db so that it is destroyed after it: the connection closes before its folder
  // is removed.
  fixtures::TempDir dir;
  Db db;
};

}  // namespace

// Up to four processors all are used; above that one is left out, so 4 gives 4, 5 also gives 4,
// and 8 gives 7.
TEST(PoolSizes, DefaultLeavesOneProcessorFreeAboveFour) {
  const std::pair<int, int> cases[] = {{1, 1}, {2, 2}, {4, 4}, {5, 4}, {8, 7}, {16, 15}};
  for (auto [cpu, cores] : cases) EXPECT_EQ(default_cores(cpu), cores) << cpu << " processors";
}

TEST(PoolSizes, ChoiceListsCountDownToOne) {
  EXPECT_EQ(count_down(1), std::vector<int>{1});
  EXPECT_EQ(count_down(4), (std::vector<int>{4, 3, 2, 1}));
}

// Loading a missing pool size stores its default, while loading a missing minimum size or archive
// folder stores nothing. That is why four loads leave two rows.
TEST_F(Catalogue, NewCatalogueGetsPoolSizeRowsOnly) {
  EXPECT_EQ(load_cores(db, 8), 7);
  EXPECT_EQ(load_read_cores(db, 8), 1);
  EXPECT_EQ(load_filesize_min(db), 0);
  EXPECT_EQ(load_purge_dir(db), std::nullopt);
  EXPECT_EQ(int_value("Cores"), 7);
  EXPECT_EQ(int_value("ReadCores"), 1);
  EXPECT_EQ(rows("sys_config"), 2);
}

TEST_F(Catalogue, StoredCoresAboveProcessorCountIsRepaired) {
  struct Case {
    const char* stored;  // SQL literal
    int cpu;
    int loaded;
    // The row as it stands after loading, which shows that a replaced value is also written back.
    std::optional<int64_t> row_after;
  };
  const Case cases[] = {
      {"15", 4, 4, 4},       // moved from a larger machine
      {"3", 8, 3, 3},        // allowed
      {"8", 8, 8, 8},        // equal to the bound stays
      {"0", 8, 0, 0},        // not in the list, yet kept
      {"NULL", 8, 7, 7},     // no number: the default
      {"'many'", 8, 7, 7},   // no number: the default
  };
  for (const auto& c : cases) {
    db.exec("delete from sys_config");
    db.exec(std::string("insert into sys_config (item, int_value) values ('Cores', ") + c.stored + ")");
    EXPECT_EQ(load_cores(db, c.cpu), c.loaded) << c.stored << " on " << c.cpu;
    EXPECT_EQ(int_value("Cores"), c.row_after) << c.stored << " on " << c.cpu;
  }
}

// A stored count is replaced only when it exceeds both the processor count and 4. With 2
// processors 4 stays, though it is above the processor count; 8 on 6 processors becomes 4, not 6.
TEST_F(Catalogue, StoredReadersAboveBothBoundsBecomeFour) {
  struct Case {
    int stored, cpu, loaded;
  };
  const Case cases[] = {{8, 8, 8}, {4, 2, 4}, {8, 2, 4}, {8, 6, 4}, {3, 1, 3}};
  for (const auto& c : cases) {
    db.exec("delete from sys_config");
    db.exec("insert into sys_config (item, int_value) values ('ReadCores', " + std::to_string(c.stored) + ")");
    EXPECT_EQ(load_read_cores(db, c.cpu), c.loaded) << c.stored << " on " << c.cpu;
    EXPECT_EQ(int_value("ReadCores"), c.loaded) << c.stored << " on " << c.cpu;
  }
}

// The row is written only after the callback returns true. The first call fails and leaves no row,
// the second stores 1, and the third finds the row and does not run the callback, so calls stays
// at 2.
TEST_F(Catalogue, CounterIsRequestedUntilOneRequestSucceeds) {
  int calls = 0;
  count_catalogue_once(db, [&] { ++calls; return false; });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(rows("sys_config"), 0);
  count_catalogue_once(db, [&] { ++calls; return true; });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(int_value("DB_Initialed_Counter"), 1);
  // SQLite can keep text in a column declared as integer, so the storage type is checked apart
  // from the value.
  EXPECT_EQ(db.query_int("select typeof(int_value) = 'integer' from sys_config where item = 'DB_Initialed_Counter'"),
            1);
  count_catalogue_once(db, [&] { ++calls; return true; });
  EXPECT_EQ(calls, 2);
}

TEST_F(Catalogue, MinimumSizeAndArchiveFolderRowsAreInsertedThenUpdated) {
  // The return value tells an insert (true) from an update of the existing row (false).
  EXPECT_TRUE(store_filesize_min(db, 1024));
  EXPECT_FALSE(store_filesize_min(db, 10));
  EXPECT_EQ(load_filesize_min(db), 10);
  // The quotes in the path would break a statement put together by joining strings.
  EXPECT_TRUE(store_purge_dir(db, "/a b/'c'"));
  EXPECT_FALSE(store_purge_dir(db, "/d"));
  EXPECT_EQ(load_purge_dir(db), "/d");
  EXPECT_EQ(rows("sys_config"), 2);
}

TEST(Title, ShowsPoolSizesBesideTheirBounds) {
  EXPECT_EQ(title_text("Tamsel重复文件清理软件 V1.7", 7, 8, 1, 8),
            "Tamsel重复文件清理软件 V1.7  -  使用核心数量(7/8)；文件并发读取数量(1/8)");
  EXPECT_EQ(title_text("T", 3, 8, 2, 8), "T  -  使用核心数量(3/8)；文件并发读取数量(2/8)");
}

TEST(MinimumSizeInput, AcceptsDecimalDigitsOfAnyScript) {
  const std::pair<const char*, int64_t> valid[] = {
      {"1024", 1024},
      {"0", 0},
      {"0010", 10},
      {"\uFF11\uFF10\uFF12\uFF14", 1024},  // full-width
      {"\u0661\u0662", 12},                // Arabic-Indic
      {"1\uFF10", 10},                     // mixed
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
  };
  for (auto [in, v] : valid) EXPECT_EQ(parse_decimal(in), v) << in;
}

// Nothing is trimmed, and signs are refused even where the number would fit. Superscript two and
// circled one have a numeric value in Unicode but are not decimal digits. The bytes C0 B0 would
// decode to "0" if overlong forms were let through, and EF BC is the start of a full-width digit
// without its last byte.
TEST(MinimumSizeInput, RejectsEverythingElse) {
  const char* invalid[] = {
      "",
      "12a",
      "1.5",
      "-1",
      " 12",
      "12\n",
      "\u00B2",                // superscript two
      "\u2460",                // circled one
      "\u4E00",                // the ideograph one
      "9223372036854775808",   // one above the largest catalogue integer
      "99999999999999999999",
      "\xC0\xB0",              // overlong "0"
      "\xEF\xBC",              // cut-off sequence
  };
  for (const char* in : invalid) EXPECT_EQ(parse_decimal(in), std::nullopt) << in;
}

// Units are powers of 1024: 500K is 500 * 1024 = 512000. "2M" is well formed but gives nothing,
// since only the listed sizes are accepted.
TEST(QuickSizes, TextsGiveTheirBytes) {
  EXPECT_EQ(quick_size_bytes("0B"), 0);
  EXPECT_EQ(quick_size_bytes("1K"), 1024);
  EXPECT_EQ(quick_size_bytes("500K"), 512000);
  EXPECT_EQ(quick_size_bytes("1M"), 1048576);
  EXPECT_EQ(quick_size_bytes("100M"), 104857600);
  EXPECT_EQ(quick_size_bytes("2M"), std::nullopt);
  // Must be an ASSERT: front() and back() on an empty list would be undefined.
  ASSERT_EQ(quick_sizes().size(), 12u);
  EXPECT_STREQ(quick_sizes().front().text, "0B");
  EXPECT_STREQ(quick_sizes().back().text, "100M");
}

TEST(CatalogueInfo, NamesSizeAndFile) {
  EXPECT_EQ(db_info_text(1048576, "/opt/t/tamseldupfilekiller.db"),
            "文件占用容量：1.0M；数据库文件：/opt/t/tamseldupfilekiller.db");
  EXPECT_EQ(db_info_text(512, "/x.db"), "文件占用容量：512 B；数据库文件：/x.db");
}

TEST_F(Catalogue, ResetEmptiesDataTablesAndKeepsSettings) {
  db.exec("insert into target_path (pathname) values ('/a/')");
  db.exec("insert into target_file (filename, pathname, filesize) values ('/a/f', '/a/', 5)");
  db.exec("insert into path_stat (pathname) values ('/a/')");
  db.exec("insert into sys_config (item, int_value) values ('Cores', 3), ('filesize_min', 10), "
          "('DB_Initialed_Counter', 1)");
  db.exec("insert into sys_config (item, str_value) values ('purge_dir', '/arch')");
  reset_catalogue(db);
  EXPECT_EQ(rows("target_path"), 0);
  EXPECT_EQ(rows("target_file"), 0);
  EXPECT_EQ(rows("path_stat"), 0);
  // The four settings inserted above: Cores, filesize_min, DB_Initialed_Counter and purge_dir.
  EXPECT_EQ(rows("sys_config"), 4);
  EXPECT_EQ(int_value("Cores"), 3);
  EXPECT_EQ(load_purge_dir(db), "/arch");
  // SQLite drops a table's indexes along with the table, so this count shows that the reset built
  // them again. The name filter leaves out the indexes SQLite makes by itself.
  EXPECT_EQ(db.query_int("select count(*) from sqlite_master where type = 'index' and name not like 'sqlite_%'"), 9);
  EXPECT_FALSE(db.in_transaction());
}

// The drops that succeed before the failure have to be undone, which works because SQLite rolls
// back schema changes along with data. The transaction must also be closed when the error reaches
// the caller.
TEST_F(Catalogue, FailedResetLeavesEveryTableAsItWas) {
  db.exec("insert into target_path (pathname) values ('/a/')");
  db.exec("insert into target_file (filename, pathname) values ('/a/f', '/a/')");
  db.exec("drop table path_stat");  // the third drop fails
  EXPECT_THROW(reset_catalogue(db), DbError);
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(rows("target_path"), 1);
  EXPECT_EQ(rows("target_file"), 1);
}

TEST_F(Catalogue, CompactionShrinksTheFileAfterDeletions) {
  {
    // The enclosing block ends the statement and the transaction before the checkpoint, which
    // SQLite refuses inside an open transaction.
    Transaction tx(db);
    Stmt ins = db.prepare("insert into target_file (filename, pathname, filesize) values (?, '/a/', 1)");
    // Each name is over 200 bytes long, so the 5000 rows take up more than 1 MB.
    for (int i = 0; i < 5000; ++i) {
      ins.reset();
      ins.bind(1, "/a/" + std::string(200, 'x') + std::to_string(i)).run();
    }
    tx.commit();
  }
  // Moves the rows from the write-ahead log into c.db and empties the log, so the size taken
  // before compaction reflects the main file.
  db.exec("PRAGMA wal_checkpoint(TRUNCATE);");
  db.exec("delete from target_file");
  // Counts the log too, so that data merely moved there does not pass for a smaller catalogue. A
  // missing log counts as 0.
  auto size = [&] {
    auto main = platform::stat_path(dir / "c.db");
    auto wal = platform::stat_path(dir / "c.db-wal");
    return main->size + (wal ? wal->size : 0);
  };
  // Taken after the delete: SQLite normally keeps freed pages in the file, so it is still large
  // here.
  int64_t before = size();
  compact(db);
  int64_t after = size();
  EXPECT_LT(after * 10, before);
  compact(db);  // a second compaction changes nothing
  EXPECT_EQ(size(), after);
}
