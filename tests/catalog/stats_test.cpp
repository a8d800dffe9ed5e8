/*
 * Checks the folder statistics against small trees counted by hand and against a slow recount of a
 * random tree. Records are stored through `add`, which cuts the path levels as it inserts.
 * path_statist answers from the path_stat table if the folder has a row there, and otherwise
 * computes the numbers and stores them, so a test must add its records before it first asks about
 * a folder. compute_path_stat counts afresh each time and serves where other records or another
 * minimum size come into play.
 */
#include "catalog/stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "catalog/catalog.h"
#include "catalog/pathlevel.h"
#include "catalog/settings.h"
#include "fixtures/fixtures.h"

using namespace catalog;

namespace {

// The same values go to the database and to brute_force; an empty optional is stored as NULL.
struct Rec {
  std::string folder;  // with trailing separator
  std::string name;
  std::optional<int64_t> size;
  std::optional<std::string> hash;
  std::optional<int64_t> dup;
};

class StatsTest : public ::testing::Test {
 protected:
  fixtures::TempDir dir;
  // Uses `dir`, so it has to be declared after it: members are initialised in order of
  // declaration.
  Db db = open_connection(dir / "c.db");
  void SetUp() override { Fn_DB_Initial(db); }

  // Stores a record the way the scan does: levels cut from its folder.
  void add(const Rec &r) {
    PathLevels lv = Fn_pathlevel(r.folder);
    Stmt s = db.prepare(
        "insert into target_file (filename, pathname, "
        "pathnamel1, pathnamel2, pathnamel3, pathnamel4, "
        "hashchecksum, filesize, dup_count) values (?, ?, ?, "
        "?, ?, ?, ?, ?, ?)");
    s.bind(1, r.folder + r.name).bind(2, r.folder);
    // Levels 1 to 4 go to parameters 3 to 6. A shallow folder leaves the deeper ones NULL: "/a/"
    // fills only parameter 3.
    for (int k = 0; k < 4; ++k) {
      if (lv.level[static_cast<size_t>(k)])
        s.bind(3 + k, *lv.level[static_cast<size_t>(k)]);
      else
        s.bind_null(3 + k);
    }
    if (r.hash)
      s.bind(7, *r.hash);
    else
      s.bind_null(7);
    if (r.size)
      s.bind(8, *r.size);
    else
      s.bind_null(8);
    if (r.dup)
      s.bind(9, *r.dup);
    else
      s.bind_null(9);
    s.run();
  }
  // By default the record has a checksum and a count of 1, so it is not a duplicate. The count is
  // stored as given, not derived: two records with hash "h" and count 1 still count as no
  // duplicates. A null `hash` stores NULL.
  void add(const std::string &folder, int64_t size, const char *hash = "h", int64_t dup = 1) {
    static int n = 0;
    add({folder, "f" + std::to_string(n++), size, hash ? std::optional<std::string>(hash) : std::nullopt, dup});
  }
  // count(*) yields a row even for an empty table, so there is a value to dereference.
  int64_t cache_rows() { return *db.query_int("select count(*) from path_stat"); }
};

// The same numbers from a plain reading of their definitions, for comparison.
PathStat brute_force(const std::vector<Rec> &recs, const std::string &f, int64_t min) {
  PathStat r;
  std::set<std::string> dirs, subs;
  for (const auto &x : recs) {
    // Both paths end with a separator, so "/a/" does not take in "/ab/".
    if (x.folder.compare(0, f.size(), f) != 0) continue;
    r.file_count++;
    if (x.size) r.filesize_sum = r.filesize_sum.value_or(0) + *x.size;
    // The text "error" in place of a checksum counts as having none.
    bool hashed = x.hash && *x.hash != "error";
    if (hashed) r.hashchecksum_count++;
    // A size equal to the minimum is enough.
    if (hashed && x.size && *x.size >= min && x.dup && *x.dup > 1) {
      r.dup_count++;
      r.dup_size = r.dup_size.value_or(0) + *x.size;
    }
    // Only folders that hold records themselves are collected, `f` among them if it has any.
    dirs.insert(x.folder);
    if (x.folder == f) {
      if (x.size) r.filesize_curr_sum = r.filesize_curr_sum.value_or(0) + *x.size;
    } else {
      // Cuts the path at the first separator after `f`: for "/d/A/" and "/d/A/x/y/" the search
      // starts at 5, finds 6 and leaves "/d/A/x". All records below x thus count as one
      // sub-folder, even if x itself holds none.
      subs.insert(x.folder.substr(0, x.folder.find('/', f.size())));
    }
  }
  r.alldir_count = static_cast<int64_t>(dirs.size());
  r.subdir_count = static_cast<int64_t>(subs.size());
  return r;
}

}  // namespace

TEST_F(StatsTest, EmptyFolderIsStoredAndThenReadFromCache) {
  PathStat none = path_statist(db, "/a/", 0);
  // An empty folder's result is cached too, with its sums missing instead of 0.
  EXPECT_EQ(none, PathStat{});
  EXPECT_FALSE(none.dup_size);
  EXPECT_FALSE(none.filesize_sum);
  EXPECT_FALSE(none.filesize_curr_sum);
  EXPECT_EQ(cache_rows(), 1);
  // The cached row answers even after the records change.
  add("/a/", 10);
  EXPECT_EQ(path_statist(db, "/a/", 0), PathStat{});
  // Counting afresh sees the new record that the stored row does not know about.
  EXPECT_EQ(compute_path_stat(db, "/a/", 0).file_count, 1);
  EXPECT_FALSE(db.in_transaction());
}

TEST_F(StatsTest, CountsFoldersSubFoldersAndDirectBytes) {
  add("/d/A/", 100);
  add("/d/A/", 50);
  add("/d/A/x/y/", 7);
  add("/d/A/z/", 3);
  add("/d/B/", 1000);
  PathStat a = path_statist(db, "/d/A/", 0);
  // x and z; x counts although its only record lies in x/y.
  EXPECT_EQ(a.subdir_count, 2);
  // "/d/A/", "/d/A/x/y/" and "/d/A/z/"; "/d/A/x/" has no record of its own.
  EXPECT_EQ(a.alldir_count, 3);
  EXPECT_EQ(a.file_count, 4);
  EXPECT_EQ(a.filesize_sum, 160);
  EXPECT_EQ(a.filesize_curr_sum, 150);

  PathStat z = path_statist(db, "/d/A/z/", 0);
  EXPECT_EQ(z.subdir_count, 0);
  EXPECT_EQ(z.alldir_count, 1);
  EXPECT_EQ(z.filesize_curr_sum, z.filesize_sum);

  PathStat x = path_statist(db, "/d/A/x/", 0);  // records only deeper down
  EXPECT_EQ(x.subdir_count, 1);
  EXPECT_EQ(x.alldir_count, 1);
  EXPECT_FALSE(x.filesize_curr_sum);

  PathStat root = path_statist(db, "/", 0);  // no path level: covers everything
  EXPECT_EQ(root.file_count, 5);
  // All records lie below "/d/", so the root has one direct sub-folder but four folders with
  // records.
  EXPECT_EQ(root.subdir_count, 1);
  EXPECT_EQ(root.alldir_count, 4);
}

TEST_F(StatsTest, DuplicatesNeedChecksumCountAndMinimumSize) {
  add("/a/", 500, nullptr, 3);  // no checksum yet
  add("/a/", 500, "error", 3);
  add("/a/", 10, "h1", 2);  // below the minimum size
  add("/a/", 100, "h2", 2);
  add("/a/", 200, "h2", 2);
  add("/a/", 300, "h3", 1);
  // With a minimum of 100 only the two "h2" records pass: 100 + 200 = 300. The record of 300 bytes
  // has a count of 1, and the two of 500 have no usable checksum.
  PathStat s = path_statist(db, "/a/", 100);
  EXPECT_EQ(s.file_count, 6);
  EXPECT_EQ(s.filesize_sum, 1610);
  EXPECT_EQ(s.hashchecksum_count, 4);
  EXPECT_EQ(s.dup_count, 2);
  EXPECT_EQ(s.dup_size, 300);
  // Counts afresh because the row stored for "/a/" was made with a minimum of 100, and path_stat
  // has no column for the minimum. At 0 the record of 10 bytes joins in.
  EXPECT_EQ(compute_path_stat(db, "/a/", 0).dup_count, 3);
  EXPECT_EQ(compute_path_stat(db, "/a/", 1000).dup_size, std::nullopt);
}

TEST_F(StatsTest, CacheRowHoldsLastTwoInColumnOrder) {
  add("/a/", 40);
  // Makes the numbers differ: two files but one checksum, 42 bytes in all but 40 directly in the
  // folder. A mix-up of columns would show.
  add("/a/b/", 2, nullptr);
  PathStat miss = path_statist(db, "/a/", 0);
  EXPECT_EQ(miss.hashchecksum_count, 1);
  EXPECT_EQ(miss.filesize_curr_sum, 40);
  Stmt row = db.prepare(
      "select filesize_curr_sum, hashchecksum_count, "
      "datavalid from path_stat where pathname = ?");
  row.bind(1, "/a/");
  ASSERT_TRUE(row.step());
  EXPECT_EQ(row.col_int(0), 40);
  EXPECT_EQ(row.col_int(1), 1);
  // Storing a result leaves this column NULL.
  EXPECT_TRUE(row.is_null(2));
  EXPECT_EQ(path_statist(db, "/a/", 0),
            miss);  // a hit hands them back in the same order
}

TEST_F(StatsTest, FolderPathIsTakenLiterally) {
  // The sizes are powers of two, so a sum tells exactly which folders were counted; 31 means all
  // five. Their stored levels are identical, so only the comparison of the full path can tell them
  // apart.
  add("/d/A/B/C/my_docs/", 1);
  add("/d/A/B/C/myXdocs/", 2);
  add("/d/A/B/C/my%docs/", 4);
  add("/d/A/B/C/MY_DOCS/", 8);
  add("/d/A/B/C/my_docs0/", 16);
  EXPECT_EQ(path_statist(db, "/d/A/B/C/my_docs/", 0).filesize_sum, 1);
  EXPECT_EQ(path_statist(db, "/d/A/B/C/my%docs/", 0).filesize_sum, 4);
  EXPECT_EQ(path_statist(db, "/d/A/B/C/", 0).filesize_sum, 31);
}

TEST_F(StatsTest, SiblingsSharingLevelFourStayApart) {
  add("/a/b/c/d/", 1);
  add("/a/b/c/d/deeper/", 2);
  add("/a/b/c/e/", 4);
  // Level 4 repeats the third piece, so all four records are stored with "/a/b/c/c/" there. This
  // folder really has that path and must still get only its own 8 bytes.
  add("/a/b/c/c/", 8);
  PathStat d = path_statist(db, "/a/b/c/d/", 0);
  EXPECT_EQ(d.filesize_sum, 3);
  EXPECT_EQ(d.alldir_count, 2);
  EXPECT_EQ(path_statist(db, "/a/b/c/c/", 0).filesize_sum, 8);
}

TEST_F(StatsTest, MatchesDefinitionsOnARandomTree) {
  // A fixed seed gives the same tree in every run, so a failure can be repeated.
  std::mt19937 rng(7);
  // Wildcard characters, a pair differing only in case, a space and multi-byte names.
  const char *names[] = {"a", "b", "_", "%", "a b", "数据", "A"};
  std::vector<std::string> folders{"/"};
  for (int i = 0; i < 60; ++i) {
    std::string parent = folders[rng() % folders.size()];
    // A parent with at most 6 separators gives folders up to six names deep, beyond the four
    // stored levels.
    if (std::count(parent.begin(), parent.end(), '/') < 7) folders.push_back(parent + names[rng() % 7] + "/");
  }
  std::vector<Rec> recs;
  for (int i = 0; i < 400; ++i) {
    Rec r{folders[rng() % folders.size()], "f" + std::to_string(i), std::nullopt, std::nullopt, std::nullopt};
    if (rng() % 10) r.size = static_cast<int64_t>(rng() % 1000);
    // 0 leaves the checksum missing, 1 gives "error", 2 and 3 pick one of twenty values.
    int h = static_cast<int>(rng() % 4);
    if (h == 1) r.hash = "error";
    if (h >= 2) r.hash = "h" + std::to_string(rng() % 20);
    if (rng() % 5) r.dup = static_cast<int64_t>(rng() % 4);
    recs.push_back(r);
    add(r);
  }
  // The same folder can be drawn twice but has only one cache row, so repeats must go before the
  // rows are counted.
  std::set<std::string> unique(folders.begin(), folders.end());
  for (const auto &f : unique) EXPECT_EQ(path_statist(db, f, 300), brute_force(recs, f, 300)) << f;
  EXPECT_EQ(cache_rows(), static_cast<int64_t>(unique.size()));
  // The second round is answered from the stored rows and must give the same numbers.
  for (const auto &f : unique) EXPECT_EQ(path_statist(db, f, 300), brute_force(recs, f, 300)) << f;
}

TEST_F(StatsTest, DeletingCacheRows) {
  // Deleting where there is nothing to delete must pass quietly.
  Fn_Path_stat_del_all(db);  // on an empty cache
  path_stat_del_single(db, "/nothing/");
  path_statist(db, "/a/", 0);
  path_statist(db, "/b/", 0);
  path_stat_del_single(db, "/a");  // another key: no row
  EXPECT_EQ(cache_rows(), 2);
  path_stat_del_single(db, "/a/");
  EXPECT_EQ(cache_rows(), 1);
  Fn_Path_stat_del_all(db);
  EXPECT_EQ(cache_rows(), 0);
  EXPECT_FALSE(db.in_transaction());
}

TEST_F(StatsTest, InterfaceWrapperUsesConnectionAndMinimumSize) {
  add("/a/", 50, "h", 2);
  add("/a/", 500, "h", 2);
  Catalog cat;
  // A second connection to the same file: it sees the records added through `db`, and `db` sees
  // the rows it deletes.
  cat.conn = open_connection(dir / "c.db");
  Settings settings;
  // Leaves only the record of 500 bytes as a duplicate.
  settings.filesize_min = 100;
  PathStat s = Fn_Path_Statist(cat, settings, "/a/");
  EXPECT_EQ(s.dup_count, 1);
  EXPECT_EQ(s.dup_size, 500);
  Fn_Path_stat_del_all(cat.conn);
  EXPECT_EQ(cache_rows(), 0);
  cat.conn = Db();
}
