// Orderings, the marked-folder rows, unmarking and the duplicate counting on
// real catalogues, without a window.
#include <gtest/gtest.h>

#include <map>

#include "ui/browse.h"
#include "catalog/catalog.h"
#include "catalog/settings.h"
#include "catalog/stats.h"
#include "fixtures/fixtures.h"
#include "records.h"
#include "scan/dupcount.h"

using fixtures::TempDir;

namespace {

// Gives each test its own directory with a newly initialised catalogue in t.db, so no record
// carries over from one test to the next. Members are destroyed in reverse order: db must stay
// declared after dir, so that the connection goes before the directory that holds its file.
class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = catalog::open_connection(dir / "t.db");
    catalog::Fn_DB_Initial(db);
  }
  TempDir dir;
  catalog::Db db;
};

}  // namespace

// The expected orders show names compared in lower case first, with the original spelling only
// breaking ties, capitals ahead. "_x" comes before "a" because '_' (0x5F) is below 'a' (0x61);
// comparing in upper case would put it after "Zeta".
TEST(SortNames, LowerCaseFirstThenCaseKept) {
  struct Case {
    std::vector<std::string> in, out;
  } cases[] = {
      {{"beta", "Alpha", "ALPHA"}, {"ALPHA", "Alpha", "beta"}},
      {{"abc", "ABC"}, {"ABC", "abc"}},
      {{"Zeta", "a", "É", "é", "中文", "_x"}, {"_x", "a", "Zeta", "É", "é", "中文"}},
  };
  for (auto& c : cases) {
    auto v = c.in;
    ui::sort_names(v);
    EXPECT_EQ(v, c.out);
  }
}

// The second argument is the base for relative paths and is ignored for absolute ones. ".." at the
// root stays at the root, and repeated or trailing slashes are dropped, except for the root's own.
TEST(Normalise, AbsoluteAndLexical) {
  EXPECT_EQ(ui::normalise("/a/b/../c/./", "/x"), "/a/c");
  EXPECT_EQ(ui::normalise("sub", "/x/y"), "/x/y/sub");
  EXPECT_EQ(ui::normalise("..", "/"), "/");
  EXPECT_EQ(ui::normalise("/", "/x"), "/");
  EXPECT_EQ(ui::normalise("//a//b", "/"), "/a/b");
}

// The percentage is cut, not rounded, after a floating-point product: 29/100 * 100 comes to
// 28.999999999999996 and shows as 28%, where integer arithmetic would give 29%. A total of zero
// must give "0%" instead of a division by zero.
TEST(RateText, TruncatesTheDoubleProduct) {
  const std::tuple<int64_t, int64_t, const char*> cases[] = {
      {0, 0, "0%"}, {1, 3, "33%"}, {2, 3, "66%"}, {29, 100, "28%"}, {58, 100, "57%"}, {5, 5, "100%"}, {0, 7, "0%"}};
  for (auto [d, f, want] : cases) EXPECT_EQ(ui::rate_text(d, f), want) << d << "/" << f;
}

TEST_F(CatalogueTest, MarkedRowsCarryStatisticsLargestDuplicateVolumeFirst) {
  int64_t a = testrec::mark(db, "/d/a/");
  int64_t b = testrec::mark(db, "/d/b/");
  testrec::mark(db, "/d/c/");  // never scanned
  testrec::mark(db, "/d/e/");  // never scanned
  testrec::add(db, a, "/d/a/1", 100, "h1", 2);
  testrec::add(db, a, "/d/a/x/2", 50, std::nullopt);
  testrec::add(db, b, "/d/b/1", 100, "h1", 2);
  testrec::add(db, b, "/d/b/2", 900, "h2", 2);
  testrec::add(db, b, "/d/b/3", 900, "h2", 2);
  // The volume that decides the order is that of the duplicates: 100 + 900 + 900 = 1900 bytes for
  // /d/b/ against 100 for /d/a/. Divided by 1024, 1900 gives the "1.9K" in the row.
  auto rows = ui::marked_rows(db, 0);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].path, "/d/b/");
  EXPECT_EQ(rows[0].texts(),
            (std::vector<std::string>{"1.9K", "3", "3", "1.9K", "3", "100%", "1", "/d/b/"}));
  // /d/a/x/2 has neither checksum nor duplicate count, so it adds to the size (100 + 50) and to
  // the files (2), but not to the third column or the duplicates. The rate is duplicates over
  // files: 1 of 2 is 50%.
  EXPECT_EQ(rows[1].texts(), (std::vector<std::string>{"150 B", "2", "1", "100 B", "1", "50%", "2", "/d/a/"}));
  // Unscanned folders last, in descending order of their paths.
  EXPECT_EQ(rows[2].texts(), (std::vector<std::string>{"0 B", "0", "0", "0 B", "0", "0%", "0", "/d/e/"}));
  EXPECT_EQ(rows[3].path, "/d/c/");
}

TEST_F(CatalogueTest, MarkedRowsHonourTheMinimumSizeAndTheCache) {
  int64_t a = testrec::mark(db, "/d/a/");
  testrec::add(db, a, "/d/a/1", 10, "h", 2);
  testrec::add(db, a, "/d/a/2", 10, "h", 2);
  // Both records are stored with a duplicate count of 2, but at 10 bytes they fall under the
  // minimum of 11.
  EXPECT_EQ(ui::marked_rows(db, 11)[0].dups, 0);
  // Cached: a smaller minimum changes nothing until the cache is emptied.
  EXPECT_EQ(ui::marked_rows(db, 0)[0].dups, 0);
  catalog::Fn_Path_stat_del_all(db);
  EXPECT_EQ(ui::marked_rows(db, 0)[0].dups, 2);
}

TEST_F(CatalogueTest, UnmarkKeepsRecordsUnderFoldersThatStayMarked) {
  // Marked: /d/, /d/in/ inside it, /d/in/deep/ inside that, and /e/. Each
  // case drops some of them (in this order) from the same catalogue; a
  // record then carries the id of the deepest folder still marked above it,
  // or is gone.
  struct Case {
    // Unmarked one after the other, so a record handed to the next folder by the first step can
    // still be lost in the second.
    std::vector<std::string> dropped;
    std::vector<std::pair<std::string, std::string>> want;  // file, its folder ("" = gone)
  };
  // Only records that carry the dropped folder's id are touched, and their new folder is chosen by
  // file name: dropping /d/ hands /e/linked_by_d to /e/, while dropping /e/ leaves that record
  // with /d/. Dropping /d/ and then /d/in/ moves /d/in/by_d to /d/in/ first and deletes it in the
  // second step, as no marked folder is left above it.
  const Case cases[] = {
      {{"/d/"},
       {{"/d/top", ""},
        {"/d/in/by_d", "/d/in/"},
        {"/d/in/deep/by_d", "/d/in/deep/"},
        {"/d/inx/by_d", ""},  // beside /d/in/, not inside it
        {"/e/linked_by_d", "/e/"},
        {"/f/linked_by_d", ""},
        {"/d/in/by_in", "/d/in/"},
        {"/d/old", "<null>"}}},
      {{"/d/in/"},
       {{"/d/top", "/d/"},
        {"/d/in/by_d", "/d/"},
        {"/d/in/by_in", "/d/"},  // /d/ stays marked and holds it
        {"/d/in/deep/by_in", "/d/in/deep/"},
        {"/d/old", "<null>"}}},
      {{"/d/", "/d/in/"},
       {{"/d/top", ""}, {"/d/in/by_d", ""}, {"/d/in/by_in", ""}, {"/d/in/deep/by_d", "/d/in/deep/"}}},
      {{"/d/in/deep/", "/e/"}, {{"/d/in/deep/by_d", "/d/"}, {"/e/linked_by_d", "/d/"}, {"/e/own", ""}}},
  };
  for (const auto& c : cases) {
    // Every case starts from the same records, since the previous one has moved or deleted some of
    // them.
    db.exec("delete from target_file; delete from target_path;");
    std::map<std::string, int64_t> ids;
    for (const char* f : {"/d/", "/d/in/", "/d/in/deep/", "/e/"}) ids[f] = testrec::mark(db, f);
    // All six carry the id of /d/ wherever they lie, so the folder linked by id and the folder
    // found by path can differ.
    for (const char* f : {"/d/top", "/d/in/by_d", "/d/in/deep/by_d", "/d/inx/by_d", "/e/linked_by_d", "/f/linked_by_d"})
      testrec::add(db, ids["/d/"], f, 1);
    testrec::add(db, ids["/d/in/"], "/d/in/by_in", 1);
    testrec::add(db, ids["/d/in/"], "/d/in/deep/by_in", 1);
    testrec::add(db, ids["/e/"], "/e/own", 1);
    testrec::add(db, std::nullopt, "/d/old", 1);
    for (const auto& d : c.dropped) EXPECT_TRUE(ui::unmark_folder(db, d)) << d;
    for (const auto& [file, folder] : c.want) {
      // The left join keeps a record whose folder row is missing, so a null id and an id without a
      // folder come out as different texts. No record at all gives "", which is how the cases
      // write "gone".
      catalog::Stmt q = db.prepare(
          "select coalesce(p.pathname, case when f.tp_rowid is null then '<null>' else '<dangling>' end) "
          "from target_file f left join target_path p on p.rowid = f.tp_rowid where f.filename = ?");
      q.bind(1, file);
      std::string got = q.step() ? q.col_text(0) : "";
      EXPECT_EQ(got, folder) << file << " after dropping " << c.dropped.front();
    }
    // Looks at the whole table, so records that the case does not list are checked too.
    EXPECT_EQ(testrec::count(db, "select count(*) from target_file f where f.tp_rowid is not null and not exists "
                                 "(select 1 from target_path p where p.rowid = f.tp_rowid)"),
              0)
        << "no record keeps the id of a dropped folder";
  }
  const int64_t left = testrec::count(db, "select count(*) from target_file");
  // Relies on the last case having dropped /e/. A folder that is not marked must give false and
  // leave the records as they are.
  EXPECT_FALSE(ui::unmark_folder(db, "/e/")) << "gone already";
  EXPECT_EQ(testrec::count(db, "select count(*) from target_file"), left) << "nothing deleted for it";
}

TEST_F(CatalogueTest, CountingGroupsResetsStaleGroupsAndLeavesTheRest) {
  testrec::add(db, 1, "/d/a", 100, "g3");
  testrec::add(db, 1, "/d/b", 100, "g3");
  testrec::add(db, 1, "/d/c", 100, "g3");
  testrec::add(db, 1, "/d/stale", 100, "lone", 2, "old");        // its copy is gone
  testrec::add(db, 1, "/d/nullhash", 100, std::nullopt, 4, "old");  // checksum pending: kept
  testrec::add(db, 1, "/d/nulltag", 100, "lone2", 3);             // no stamp: kept
  testrec::add(db, 1, "/d/small", 5, "s", 2, "old");             // below the minimum: kept
  testrec::add(db, 1, "/d/small2", 5, "s", 2, "old");
  // The result counts groups, not files: only g3 has several copies of at least 10 bytes. "lone"
  // and "lone2" have one record each, and the pair "s" is only 5 bytes in size.
  EXPECT_EQ(scan::count_duplicates(db, 10, "240620153045"), 1);
  for (const char* f : {"/d/a", "/d/b", "/d/c"}) {
    EXPECT_EQ(testrec::dup_of(db, f), 3);
    EXPECT_EQ(testrec::tag_of(db, f), "240620153045");
  }
  EXPECT_EQ(testrec::dup_of(db, "/d/stale"), 1);
  // The reset to 1 changes the count alone; the stamp of the earlier run stays.
  EXPECT_EQ(testrec::tag_of(db, "/d/stale"), "old");
  EXPECT_EQ(testrec::dup_of(db, "/d/nullhash"), 4);
  EXPECT_EQ(testrec::dup_of(db, "/d/nulltag"), 3);
  EXPECT_EQ(testrec::dup_of(db, "/d/small"), 2);
  // Lowering the minimum counts the small pair anew.
  EXPECT_EQ(scan::count_duplicates(db, 0, "240620153046"), 2);
  EXPECT_EQ(testrec::dup_of(db, "/d/small"), 2);
  EXPECT_EQ(testrec::tag_of(db, "/d/small"), "old") << "its count did not change";
  EXPECT_FALSE(db.in_transaction());
}

// A record that bears the current run's stamp is not treated as stale. After the change /d/a is
// alone in its group, yet it keeps the 2 of the first run because the second run uses the same
// stamp. Stale counts are only reset when the stamp differs from the earlier one.
TEST_F(CatalogueTest, SameStampLeavesTheFirstRunsGroups) {
  testrec::add(db, 1, "/d/a", 1, "g");
  testrec::add(db, 1, "/d/b", 1, "g");
  scan::count_duplicates(db, 0, "240101000000");
  db.exec("update target_file set hashchecksum = 'other' where filename = '/d/b'");
  scan::count_duplicates(db, 0, "240101000000");
  EXPECT_EQ(testrec::dup_of(db, "/d/a"), 2);
}

TEST_F(CatalogueTest, ProgressEveryThousandGroups) {
  // One transaction for the 5000 inserts; otherwise SQLite would commit each of them separately.
  db.exec("BEGIN");
  for (int i = 0; i < 2500; ++i) {
    testrec::add(db, 1, "/d/a" + std::to_string(i), 1, "h" + std::to_string(i));
    testrec::add(db, 1, "/d/b" + std::to_string(i), 1, "h" + std::to_string(i));
  }
  db.exec("COMMIT");
  std::vector<std::pair<int64_t, int64_t>> calls;
  scan::count_duplicates(db, 0, "1", [&](int64_t k, int64_t n) { calls.emplace_back(k, n); });
  // Reports come at full thousands only, so the 2500 groups end without a last call for the
  // remaining 500.
  EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{{1000, 2500}, {2000, 2500}}));
  catalog::Stmt del = db.prepare("delete from target_file where filename = ?");
  // Removing the second copy from 999 upwards leaves the pairs 0 to 998, which is 999 groups and
  // one short of the first report.
  for (int i = 999; i < 2500; ++i) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    del.reset();
    del.bind(1, "/d/b" + std::to_string(i)).run();
  }
  calls.clear();
  EXPECT_EQ(scan::count_duplicates(db, 0, "2", [&](int64_t k, int64_t n) { calls.emplace_back(k, n); }), 999);
  EXPECT_TRUE(calls.empty());
}

TEST_F(CatalogueTest, FailedCountingLeavesNoHalfWrittenGroups) {
  testrec::add(db, 1, "/d/a", 1, "g");
  testrec::add(db, 1, "/d/b", 1, "g");
  catalog::Db other = catalog::open_connection(dir / "t.db");
  other.exec("BEGIN IMMEDIATE");  // another writer holds the catalogue
  // Without a waiting time the locked database fails at once instead of holding up the test.
  db.exec("PRAGMA busy_timeout = 0");
  EXPECT_THROW(scan::count_duplicates(db, 0, "1"), catalog::DbError);
  EXPECT_FALSE(db.in_transaction());
  other.exec("ROLLBACK");
  // The count is still null as inserted, so the failed run wrote nothing for this group.
  EXPECT_FALSE(testrec::dup_of(db, "/d/a").has_value());
}
