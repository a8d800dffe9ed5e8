/*
 * Checks the scan engine, first in single pieces (slicing, sorting, change test, hashing, thread
 * pool, log checkpoint) and then as whole scans of a temporary tree into a temporary catalogue. A
 * scan test writes files, marks their folder, runs the scan with a Recorder and compares the
 * catalogue's records, the logged failures and the outcome's counters with what it expects.
 * Folders are marked without a trailing slash and scanned with one. Tests that need something to
 * happen in the middle of a scan hook on_status and wait for a certain status text, so the wording
 * and order of those texts steer the tests as well as being checked by them.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "catalog/catalog.h"
#include "catalog/pathlevel.h"
#include "platform/platform.h"
#include "scan/bulk.h"
#include "scan/engine.h"
#include "scan/pool.h"
#include "scan_helpers.h"

using fixtures::TempDir;
using fixtures::write_file;
using scantest::Catalogue;
using scantest::Recorder;
using scantest::sha512_hex;

namespace {

// Each test gets an object of its own, so tree and catalogue start empty; rounds inside one test
// share them and have to clear the records themselves.
class ScanTest : public scantest::EngineTest {
 protected:
  TempDir tree;
  Catalogue cat;
};

// The names come out in the map's key order, so an expected list must be sorted the same way
// before it is compared.
std::vector<std::string> files_of(const std::map<std::string, scantest::Record>& recs) {
  std::vector<std::string> out;
  for (const auto& [k, v] : recs) out.push_back(k);
  return out;
}

}  // namespace

// The expected lengths fit slices that end at the whole part of a running sum of n / chunks, added
// up in floating point. For 10 in 3 the sums 3.33, 6.67 and 10 give the ends 3, 6 and 10, so the
// lengths are 3, 3 and 4.
TEST(SplitList, SlicesByRunningRealSum) {
  struct Case {
    size_t n;
    int chunks;
    std::vector<size_t> lengths;
  };
  // The number of slices is not always the number asked for: 13 in 6 gives seven, because the
  // sixth sum falls just short of 13 and is cut to 12, leaving one item over. With more chunks
  // than items some slices are empty, and no items give no slices at all.
  const Case cases[] = {
      {13, 6, {2, 2, 2, 2, 2, 2, 1}},
      {10, 3, {3, 3, 4}},
      {3, 8, {0, 0, 1, 0, 0, 1, 0, 1}},
      {8, 8, {1, 1, 1, 1, 1, 1, 1, 1}},
      {0, 4, {}},
  };
  for (const auto& c : cases) {
    auto slices = scan::Fn_split_list(c.n, c.chunks);
    std::vector<size_t> lengths;
    size_t next = 0;
    for (auto [lo, hi] : slices) {
      EXPECT_EQ(lo, next) << "slices are contiguous";
      // Each slice must start where the last one ended, so a gap or an overlap fails at the slice
      // that causes it.
      next = hi;
      lengths.push_back(hi - lo);
    }
    // With no slices next is still 0, which is the right end for the case of 0 items.
    EXPECT_EQ(next, c.n) << "every item once";
    EXPECT_EQ(lengths, c.lengths) << c.n << " in " << c.chunks;
  }
}

// The writer's name order, made on several threads from a size on, is the
// order of one sort, each record moving whole, for any number of threads.
TEST(SortByName, GivesTheOrderOfOneSortOnAnyNumberOfThreads) {
  struct Case {
    size_t rows;
    int threads;
    // Number of rows from which threads are used. The value 1 sends even tiny lists down the
    // threaded path; the last case keeps the engine's own limit.
    size_t parallel_from;
  };
  const Case cases[] = {{0, 8, 1}, {1, 8, 1}, {5, 8, 1}, {1000, 1, 1}, {1000, 3, 1}, {20000, 15, 1},
                        {20000, 64, 1}, {20000, 100, 1}, {70000, 8, scan::kParallelSortFrom}};
  // The fixed seed gives the same names and shuffles on each run of the same build, so a failure
  // can be repeated.
  std::mt19937 rng(7);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.threads) + " threads");
    scan::PathSet names;
    // Shared prefixes, pieces below and above the separator, one repeated
    // top folder: neighbours differ late or early.
    while (names.size() < c.rows) {
      // The choice of "/" or "-" puts names on both sides of the separator: '-' is 45 and '/' is
      // 47, so "/t/3-12/" sorts before "/t/3/12/" although the first parts agree.
      std::string p = "/t/" + std::to_string(rng() % 7) + (rng() % 2 ? "/" : "-") + std::to_string(rng() % 50) + "/";
      p += rng() % 3 ? "f" + std::to_string(rng()) : "d/f" + std::to_string(rng() % 1000);
      names.insert(p);
    }
    std::vector<scan::NewRecord> rows;
    // Time and size are worked out from the same index as walk, so a row whose fields were mixed
    // with another's is noticed: row 8 carries 2.0 and 24. Quarters are exact in a double, which
    // lets the times be compared for equality.
    for (size_t i = 0; i < c.rows; ++i)
      rows.push_back({static_cast<uint32_t>(i), static_cast<double>(i) / 4, static_cast<int64_t>(i) * 3});
    std::shuffle(rows.begin(), rows.end(), rng);
    auto want = rows;
    // Comparing row by row needs distinct names, as std::sort leaves the order of equal ones open.
    std::sort(want.begin(), want.end(), [&](const auto& a, const auto& b) { return names[a.walk] < names[b.walk]; });
    scan::sort_by_name(rows, names, c.threads, c.parallel_from);
    ASSERT_EQ(rows.size(), want.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(rows[i].walk, want[i].walk) << i;
      ASSERT_EQ(rows[i].mtime, want[i].mtime) << i;
      ASSERT_EQ(rows[i].size, want[i].size) << i;
    }
  }
}

TEST(ChangeTest, ExactNumericComparison) {
  scan::StoredStamp whole{1700000000.0, 10, true};
  EXPECT_FALSE(scan::was_modified(whole, 1700000000.0, 10));
  // Doubles of this size lie about 0.00000024 apart, so a difference of one microsecond survives
  // and must count as a change; no tolerance is allowed.
  EXPECT_TRUE(scan::was_modified(whole, 1700000000.000001, 10));
  EXPECT_TRUE(scan::was_modified(whole, 1700000000.0, 11));
  // Time 0 and size 0 are given on purpose: a stamp that holds no usable numbers must not pass for
  // a file that really has these values.
  EXPECT_TRUE(scan::was_modified(scan::StoredStamp{}, 0, 0)) << "NULL or text in the record always differs";
}

// One buffer and one digest array serve all the calls, so hash_file must not depend on what an
// earlier call left in them.
TEST(HashFile, KnownDigestsAndBlocks) {
  TempDir d;
  std::vector<unsigned char> buf;
  unsigned char dg[64];
  write_file(d / "empty", "");
  int64_t bytes = 0;
  ASSERT_TRUE(scan::hash_file(d / "empty", buf, dg, [&](int64_t n) { bytes += n; }, {}));
  EXPECT_EQ(scan::hex_digest(dg),
            "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
  // The count runs on into the next file, so the total checked there holds only because the empty
  // file added nothing.
  EXPECT_EQ(bytes, 0);
  // Larger than two read blocks: the blocks must chain into one digest.
  std::string big(2 * scan::kReadBlock + 12345, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 7);
  write_file(d / "big", big);
  int blocks = 0;
  ASSERT_TRUE(scan::hash_file(d / "big", buf, dg, [&](int64_t n) { bytes += n, ++blocks; }, {}));
  EXPECT_EQ(scan::hex_digest(dg), sha512_hex(big));
  // Two full blocks and the remaining 12345 bytes, each reported once.
  EXPECT_EQ(blocks, 3);
  EXPECT_EQ(bytes, static_cast<int64_t>(big.size()));
  EXPECT_FALSE(scan::hash_file(d / "missing", buf, dg, {}, {}));
  EXPECT_FALSE(scan::hash_file(d.path(), buf, dg, {}, {})) << "a folder has no content";
  // Opening a pipe for reading normally waits for a writer, and there is none here. If hash_file
  // lost its protection against that, this test would hang rather than fail.
  ASSERT_EQ(mkfifo((d / "pipe").c_str(), 0644), 0);
  EXPECT_FALSE(scan::hash_file(d / "pipe", buf, dg, {}, {})) << "a pipe must not block the reader";
  // A stopped read returns false just as an unreadable file does, so the return value alone does
  // not tell the two apart.
  EXPECT_FALSE(scan::hash_file(d / "big", buf, dg, {}, [] { return true; })) << "ended between blocks";
}

TEST(PoolTest, EndingDropsQueuedTasksAndWaitsEndOnIdle) {
  std::atomic<int> ran{0};
  std::atomic<int> started{0};
  std::atomic<bool> release{false};
  // Declared after the counters its tasks refer to, so the pool is destroyed before them.
  scan::Pool pool(2);
  // Two long tasks occupy both workers, so the fifty queued next cannot start. They leave their
  // loops once terminate() makes cancelled() true.
  for (int i = 0; i < 2; ++i)
    pool.submit([&](int) {
      // The test waits until both tasks have counted themselves here. Ending the pool earlier
      // could drop one of them while still queued, and ran would end below 2.
      ++started;
      while (!release && !pool.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++ran;
    });
  for (int i = 0; i < 50; ++i) pool.submit([&](int) { ++ran; });
  while (started < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(pool.idle());
  pool.terminate();
  // Has to return although fifty tasks were never run: dropped tasks must not count as
  // outstanding.
  pool.wait();
  EXPECT_EQ(ran.load(), 2) << "only the two running tasks ran; queued ones never start";
  EXPECT_TRUE(pool.idle());

  scan::Pool p2(3);
  std::atomic<int> n{0};
  for (int i = 0; i < 100; ++i) p2.submit([&](int w) { EXPECT_LT(w, 3); ++n; });
  // Unlike terminate(), close() lets the tasks already queued run to the end; it only refuses new
  // ones.
  p2.close();
  // Adds 1000 instead of 1, so that a task wrongly accepted after close() would show plainly in
  // the sum.
  p2.submit([&](int) { n += 1000; });
  EXPECT_TRUE(p2.wait_idle_for(5000));
  p2.wait();
  EXPECT_EQ(n.load(), 100) << "a closed pool takes no task";
}

TEST_F(ScanTest, EveryRecordOfAManyStatementInsertCarriesItsOwnFolderAndLevels) {
  // In name order a folder's files come before and after its sub-folders'
  // (a.., then m../x, then z..), and the thousands of new records are
  // written a stretch per statement: folders change inside and across
  // stretches.
  for (int d = 0; d < 6; ++d)
    for (int i = 0; i < 150; ++i) {
      // 6 folders with 150 files of each of the three kinds make the 2700 records expected below.
      const std::string dir = "d" + std::to_string(d) + "/";
      write_file(tree / (dir + "a" + std::to_string(i)), "a");
      // The two remainders spread the files over 14 sub-folders of each folder: number 9 goes to
      // m2/deep1/x9. The number at the end keeps every name different.
      write_file(tree / (dir + "m" + std::to_string(i % 7) + "/deep" + std::to_string(i % 2) + "/x" + std::to_string(i)), "x");
      write_file(tree / (dir + "z" + std::to_string(i)), "z");
    }
  const int64_t id = cat.mark(tree.path());
  catalog::Stmt now = cat.db.prepare("select CURRENT_TIMESTAMP");
  ASSERT_TRUE(now.step());
  const std::string before = now.col_text(0);
  // The query has a single row, so without the reset the next step would reach its end instead of
  // reading the clock again.
  now.reset();
  Recorder r;
  auto o = scantest::scan(cat, {tree.path() + "/"}, r);
  ASSERT_EQ(o.changes, 2700);
  ASSERT_TRUE(now.step());
  // Both times are text of fixed width with the year first, so comparing them as text compares
  // them in time. The range includes its ends because a scan can start and finish within the same
  // second.
  const std::string after = now.col_text(0);
  // Each record carries its insert time as the column's default would
  // have: text in UTC, to the second.
  EXPECT_EQ(cat.db.query_int("select count(*) from target_file where typeof(inserttime) = 'text' and "
                             "inserttime = datetime(inserttime) and inserttime between '" +
                             before + "' and '" + after + "'"),
            2700);
  const auto recs = cat.records();
  ASSERT_EQ(recs.size(), 2700u);
  for (const auto& [name, rec] : recs) {
    // The folder is derived from the record's own name, so a record that was given the folder or
    // levels of a neighbour in the same statement is found out.
    const std::string folder = scan::folder_of(name);
    EXPECT_EQ(rec.pathname, folder) << name;
    const auto lv = catalog::Fn_pathlevel(folder);
    EXPECT_EQ(rec.levels, std::vector<std::optional<std::string>>(lv.level.begin(), lv.level.end())) << name;
    EXPECT_EQ(rec.tp_rowid, id) << name;
  }
  // The records were written in name order, one rowid after another.
  catalog::Stmt q = cat.db.prepare("select filename from target_file order by rowid");
  // The empty text sorts before any path, so the first comparison holds. Later ones are strict and
  // would also catch a name stored twice.
  std::string last;
  int64_t n = 0;
  while (q.step()) {
    EXPECT_LT(last, q.col_text(0));
    last = q.col_text(0);
    ++n;
  }
  EXPECT_EQ(n, 2700);
  // The span of rowids equals the number of records, so there is no gap between them.
  EXPECT_EQ(cat.db.query_int("select max(rowid) - min(rowid) + 1 from target_file"), 2700);
}

TEST_F(ScanTest, FirstScanCataloguesEveryFileWithItsFolderLevelsAndChecksum) {
  write_file(tree / "a.txt", "same");
  write_file(tree / "sub/b.txt", "same");
  write_file(tree / "sub/deep/c.bin", "other");
  write_file(tree / "sub/deep/empty", "");
  int64_t id = cat.mark(tree.path());
  Recorder r;
  auto o = scantest::scan(cat, {tree.path() + "/"}, r);
  EXPECT_FALSE(o.stopped);
  EXPECT_EQ(o.changes, 4);
  EXPECT_EQ(o.hashing.files, 4);
  auto recs = cat.records();
  ASSERT_EQ(recs.size(), 4u);
  const auto& c = recs.at(tree / "sub/deep/c.bin");
  EXPECT_EQ(c.tp_rowid, id);
  EXPECT_EQ(c.pathname, tree / "sub/deep/");
  auto lv = catalog::Fn_pathlevel(c.pathname);
  EXPECT_EQ(c.levels[0], lv.level[0]);
  EXPECT_EQ(c.levels[3], lv.level[3]);
  EXPECT_EQ(c.checksum, sha512_hex("other"));
  EXPECT_EQ(c.size, 5);
  EXPECT_DOUBLE_EQ(c.mtime, platform::stat_path(tree / "sub/deep/c.bin")->mtime);
  EXPECT_EQ(recs.at(tree / "sub/deep/empty").checksum, sha512_hex(""));
  EXPECT_EQ(recs.at(tree / "a.txt").dup_count, 2);
  EXPECT_EQ(recs.at(tree / "sub/b.txt").dup_count, 2);
  // Content that occurs once leaves the count NULL; it is not set to 1 by a first scan.
  EXPECT_FALSE(recs.at(tree / "sub/deep/c.bin").dup_count.has_value());
  EXPECT_TRUE(r.shown("扫描 " + platform::base_name(tree.path()) + " ->2/4 核对新增或变更，已核查 4个文件，共4，完成100% ..."));
  EXPECT_TRUE(r.shown("2/4 核对新增或变更，共核查 4个文件，有4个变更。正在更新数据：4，完成100% ..."));
  // The 13 bytes are the sum of 4, 4, 5 and 0 for the four files.
  EXPECT_TRUE(r.shown("扫描 3/4 生成校重码：第4/共4，进度100%（13 B/13 B，100%）"));
  EXPECT_EQ(r.texts.back(), "扫描 3/4 生成校验码：已完成校验。共4个文件。");
  EXPECT_TRUE(r.logs.empty());
}

TEST_F(ScanTest, RescanReadsOnlyNewAndChangedFilesAndDropsVanishedOnes) {
  write_file(tree / "keep", "keep");
  write_file(tree / "change", "v1");
  write_file(tree / "touch", "t");
  write_file(tree / "gone", "g");
  // Times set far in the past make the later change certain, whatever the resolution of the file
  // system's clock. The fractions .5 and .25 are exact in a double.
  fixtures::set_mtime(tree / "change", 1600000000.5);
  fixtures::set_mtime(tree / "touch", 1600000000);
  cat.mark(tree.path());
  Recorder r1;
  scantest::scan(cat, {tree.path() + "/"}, r1);
  auto before = cat.records();

  write_file(tree / "change", "v2");  // same size, new content and time
  fixtures::set_mtime(tree / "change", 1600000001.25);
  // The content stays the same, but the scan compares only stamps, so this file is read again like
  // a changed one.
  fixtures::set_mtime(tree / "touch", 1600000002);  // time only
  ASSERT_EQ(unlink((tree / "gone").c_str()), 0);
  write_file(tree / "new", "n");
  Recorder r2;
  auto o = scantest::scan(cat, {tree.path() + "/"}, r2);
  EXPECT_EQ(o.changes, 4) << "one insert, two updates, one delete";
  EXPECT_EQ(o.hashing.files, 3) << "only new and changed files are read again";
  auto after = cat.records();
  EXPECT_EQ(files_of(after), (std::vector<std::string>{tree / "change", tree / "keep", tree / "new", tree / "touch"}));
  // The whole record is compared, so any column rewritten for an untouched file would show.
  EXPECT_EQ(after.at(tree / "keep"), before.at(tree / "keep"));
  EXPECT_EQ(after.at(tree / "change").checksum, sha512_hex("v2"));
  EXPECT_DOUBLE_EQ(after.at(tree / "change").mtime, 1600000001.25);
  EXPECT_EQ(after.at(tree / "touch").mtime, 1600000002);

  // With nothing changed on the disk a scan must hash nothing, start no writer and leave each
  // record as it was.
  Recorder r3;
  auto o3 = scantest::scan(cat, {tree.path() + "/"}, r3);
  EXPECT_EQ(o3.changes, 0);
  EXPECT_TRUE(r3.shown("扫描 3/4 没有文件需要校验"));
  EXPECT_FALSE(r3.shown("正在更新数据：")) << "no writer for an unchanged folder";
  EXPECT_EQ(cat.records(), after);
}

TEST_F(ScanTest, NestedMarkedFolderKeepsItsRecordsInEitherOrder) {
  write_file(tree / "top", "x");
  write_file(tree / "in/f1", "x");
  write_file(tree / "in/f2", "y");
  int64_t outer = cat.mark(tree.path());
  int64_t inner = cat.mark(tree / "in");
  // A file in both folders belongs to the folder scanned first: the second scan meets the existing
  // record and leaves its owner alone. The records are deleted between rounds so that each order
  // starts from nothing.
  for (auto order : {std::vector<std::string>{tree / "in/", tree.path() + "/"},
                     std::vector<std::string>{tree.path() + "/", tree / "in/"}}) {
    cat.db.exec("delete from target_file");
    Recorder r;
    scantest::scan(cat, order, r);
    EXPECT_TRUE(r.logs.empty()) << r.logs.front()[0];
    auto recs = cat.records();
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs.at(tree / "top").tp_rowid, outer);
    bool inner_first = order[0] == tree / "in/";
    EXPECT_EQ(recs.at(tree / "in/f1").tp_rowid, inner_first ? inner : outer);
    // top and in/f1 hold the same text, so the count must reach across the two marked folders.
    EXPECT_EQ(recs.at(tree / "in/f1").dup_count, 2);
  }
  // A change seen by the outer folder's scan is written to the inner
  // folder's record and hashed in the same scan.
  cat.db.exec("delete from target_file");
  Recorder r0;
  scantest::scan(cat, {tree / "in/"}, r0);
  // The size grows from 1 byte to 2, so the change is seen even if the time stamp were the same.
  write_file(tree / "in/f2", "yy");
  Recorder r1;
  auto o = scantest::scan(cat, {tree.path() + "/"}, r1);
  EXPECT_TRUE(r1.logs.empty());
  auto recs = cat.records();
  EXPECT_EQ(recs.at(tree / "in/f2").tp_rowid, inner);
  EXPECT_EQ(recs.at(tree / "in/f2").checksum, sha512_hex("yy"));
  EXPECT_EQ(o.hashing.files, 2) << "top is new, f2 changed";
}

TEST_F(ScanTest, FolderThatCannotBeListedKeepsItsRecordsAndTheScanGoesOn) {
  write_file(tree / "a/f", "1");
  write_file(tree / "b/g", "2");
  cat.mark(tree / "a");
  cat.mark(tree / "b");
  Recorder r1;
  scantest::scan(cat, {tree / "a/", tree / "b/"}, r1);
  ASSERT_EQ(cat.records().size(), 2u);
  // Here the marked folder itself has gone, and its records stay. A sub-folder that cannot be
  // listed inside a folder that can is treated differently: there the records are dropped, as
  // UnreadableFolderAndFileAreLoggedOnce shows.
  ASSERT_EQ(rename((tree / "a").c_str(), (tree / "a_moved").c_str()), 0);
  write_file(tree / "b/h", "3");
  Recorder r2;
  scantest::scan(cat, {tree / "a/", tree / "b/"}, r2);
  ASSERT_EQ(r2.logs.size(), 1u);
  // The folder is logged without the trailing slash it was passed with.
  EXPECT_EQ(r2.logs[0], (scan::LogEntry{"扫描目录", "失败", tree / "a"}));
  auto recs = cat.records();
  EXPECT_EQ(recs.size(), 3u);
  EXPECT_TRUE(recs.count(tree / "a/f")) << "an unlisted folder is not reconciled";
  // The folder after the failed one is still scanned and hashed.
  EXPECT_TRUE(recs.at(tree / "b/h").checksum);
}

TEST_F(ScanTest, LinksToFilesAreListedByTheirTargetLinksToFoldersNotAtAll) {
  TempDir outside;
  write_file(outside / "ext", "external");
  write_file(outside / "dir/hidden", "hidden");
  write_file(tree / "real", "real");
  // The target is listed as a file of its own too, and it must end up as one record, not two.
  fixtures::symlink_to(tree / "real", tree / "link_in");
  fixtures::symlink_to(outside / "ext", tree / "link_out");
  fixtures::symlink_to(outside / "dir", tree / "link_dir");
  fixtures::symlink_to(tree / "nowhere", tree / "broken");
  // A link to itself can never be resolved, so it has to be reported like the broken one and must
  // not trap the walk.
  fixtures::symlink_to(tree / "loop", tree / "loop");
  ASSERT_EQ(link((tree / "real").c_str(), (tree / "hard").c_str()), 0);
  int64_t id = cat.mark(tree.path());
  Recorder r;
  scantest::scan(cat, {tree.path() + "/"}, r);
  auto recs = cat.records();
  std::vector<std::string> want{outside / "ext", tree / "hard", tree / "real"};
  // The two temporary folders have names of no fixed order, so the list is sorted to match the
  // map's.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(files_of(recs), want) << "neither the linked folder nor anything in it";
  // The file lies outside the tree, yet its record belongs to the marked folder whose link led to
  // it.
  EXPECT_EQ(recs.at(outside / "ext").tp_rowid, id);
  // A count of 3 would mean that link_in had been recorded next to its target.
  EXPECT_EQ(recs.at(tree / "hard").dup_count, 2) << "hard links are two files with one content";
  EXPECT_EQ(r.logged("文件信息读取"), 2u) << "the broken link and the loop";
  EXPECT_EQ(r.logged("文件生成校验码"), 0u) << "only files were queued";
}

TEST_F(ScanTest, UnreadableFolderAndFileAreLoggedOnce) {
  // The scan below runs with fewer rights and must still be able to enter the tree.
  chmod(tree.path().c_str(), 0755);
  write_file(tree / "ok", "ok");
  write_file(tree / "secret/s", "s");
  write_file(tree / "locked", "l");
  cat.mark(tree.path());
  Recorder r1;
  scantest::scan(cat, {tree.path() + "/"}, r1);
  ASSERT_EQ(cat.records().size(), 3u);
  // Unchanged files that have a checksum are not read again, so without this neither locked nor ok
  // would be opened and no failure could appear.
  cat.db.exec("update target_file set hashchecksum = NULL");
  chmod((tree / "secret").c_str(), 0);
  chmod((tree / "locked").c_str(), 0);
  Recorder r2;
  scan::ScanOutcome o;
  {
    // Root is not held back by mode 0, so the scan has to run without its rights. The block ends
    // them with the scan, before the test goes on to the records.
    scantest::AsNobody nobody;
    o = scantest::scan(cat, {tree.path() + "/"}, r2);
  }
  // The folder comes first because listing is done before hashing.
  EXPECT_EQ(r2.logs, (std::vector<scan::LogEntry>{{"扫描目录", "失败", tree / "secret"},
                                                 {"文件生成校验码", "失败", tree / "locked"}}));
  EXPECT_EQ(o.unread, static_cast<int64_t>(r2.logs.size())) << "each row counted, for the end to tell";
  auto recs = cat.records();
  EXPECT_FALSE(recs.count(tree / "secret/s")) << "files of a folder that cannot be listed vanish";
  // The record stays, since the file can still be seen from its folder; only its checksum is
  // absent.
  EXPECT_FALSE(recs.at(tree / "locked").checksum);
  EXPECT_EQ(recs.at(tree / "ok").checksum, sha512_hex("ok"));
}

TEST_F(ScanTest, CheckFailuresAreLoggedAlsoWithoutChanges) {
  write_file(tree / "f", "f");
  cat.mark(tree.path());
  Recorder r1;
  scantest::scan(cat, {tree.path() + "/"}, r1);
  fixtures::symlink_to(tree / "nowhere", tree / "broken");
  Recorder r2;
  auto o = scantest::scan(cat, {tree.path() + "/"}, r2);
  EXPECT_EQ(o.changes, 0);
  // The log names the path the link points to, not the link. The entry must come although nothing
  // was written to the catalogue in this scan.
  EXPECT_EQ(r2.logs, (std::vector<scan::LogEntry>{{"文件信息读取", "失败", tree / "nowhere"}}));
  EXPECT_EQ(o.unread, 1);
}

TEST_F(ScanTest, AFolderWhosePathIsTooLongIsLoggedAndCounted) {
  write_file(tree / "ok", "ok");
  // Folders made one below the other, so that the path grows past what the
  // system takes in one piece while each step stays short.
  const std::string piece(200, 'd');
  std::string deep = tree.path();
  int fd = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // Each round adds 201 bytes, a slash and 200 letters. From a start of 20 bytes the path has 4040
  // after twenty rounds and 4241 after the next, which is past Linux's limit of 4096, so the loop
  // ends there.
  while (deep.size() <= PATH_MAX) {
    // Folders are made relative to the open parent, because no call would take the full path once
    // it has grown too long.
    ASSERT_EQ(mkdirat(fd, piece.c_str(), 0755), 0);
    const int next = openat(fd, piece.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    // The parent's descriptor is closed only after the child has been opened from it, so no more
    // than two are open at a time.
    fd = next;
    deep += "/" + piece;
  }
  const int file = openat(fd, "far", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ::close(fd);
  ASSERT_GE(file, 0);
  ::close(file);
  cat.mark(tree.path());
  Recorder r;
  auto o = scantest::scan(cat, {tree.path() + "/"}, r);
  ASSERT_EQ(r.logs.size(), 1u);
  // The folder whose path is too long cannot be listed: the file in it is never reached.
  EXPECT_EQ(r.logs[0], (scan::LogEntry{"扫描目录", "失败", deep}));
  EXPECT_EQ(o.unread, 1);
  // The rest of the tree is catalogued as usual; one unreachable folder does not end the walk.
  EXPECT_EQ(files_of(cat.records()), std::vector<std::string>{tree / "ok"});
}

TEST_F(ScanTest, FileThatVanishesBeforeItsChecksumKeepsNoChecksum) {
  write_file(tree / "a", "a");
  write_file(tree / "b", "b");
  cat.mark(tree.path());
  Recorder r;
  // The file is removed when the queue is being looked up, after its record has been written and
  // before phase 3/4 reads it. A change to this status text would leave the file in place and fail
  // the test.
  r.on_status = [&](const std::string& t) {
    if (t.find("正在查询需要重新生成SHA512校验码") != std::string::npos) unlink((tree / "b").c_str());
  };
  scantest::scan(cat, {tree.path() + "/"}, r);
  // A file that cannot be read still counts towards the progress, so the phase reaches 100%.
  EXPECT_TRUE(r.shown("生成校重码：第2/共2，进度100%"));
  EXPECT_EQ(r.logs, (std::vector<scan::LogEntry>{{"文件生成校验码", "失败", tree / "b"}}));
  EXPECT_FALSE(cat.records().at(tree / "b").checksum);
  EXPECT_EQ(cat.integrity(), "ok");
}


// The queue holds a folder's records without checksum in rowid order: the
// older ones (a file that could not be read, a changed file) before the ones
// just inserted, whose rowids the writer tells unless the largest rowid is
// taken and SQLite picks new rowids at random.
TEST_F(ScanTest, QueueHoldsOlderUnhashedRecordsBeforeTheNewOnesInRowidOrder) {
  for (const bool largest_taken : {false, true}) {
    SCOPED_TRACE(largest_taken);
    TempDir t;
    ASSERT_EQ(mkfifo((t / "z_old").c_str(), 0644), 0);  // listed, never hashed
    write_file(t / "m_old", "m1");
    write_file(t / "keep", "keep");
    // The old time guarantees that the later rewrite is seen: "m1" and "m2" have the same length,
    // so the size would not give it away.
    fixtures::set_mtime(t / "m_old", 1600000000);
    // The temporary folder is new in each round, and the last round's records must not be counted
    // with this one's.
    cat.db.exec("delete from target_file");
    cat.mark(t.path());
    Recorder r0;
    scantest::scan(cat, {t.path() + "/"}, r0);
    ASSERT_EQ(r0.logs, (std::vector<scan::LogEntry>{{"文件生成校验码", "失败", t / "z_old"}}));
    // 9223372036854775807 is the largest rowid there is. The record's owner is no folder scanned
    // here, so it stays out of the queue and keeps its missing checksum.
    if (largest_taken)
      cat.db.exec(
          "insert into target_file (rowid, tp_rowid, filename, pathname, filesize, modifytime) "
          "values (9223372036854775807, 999, '/else/x', '/else/', 1, 0)");

    ASSERT_EQ(mkfifo((t / "a_new").c_str(), 0644), 0);
    write_file(t / "b_new", "b");
    write_file(t / "c_new", "c");
    write_file(t / "m_old", "m2");
    Recorder r;
    auto o = scantest::scan(cat, {t.path() + "/"}, r);
    EXPECT_EQ(o.changes, 4) << "three inserts, one update";
    EXPECT_EQ(o.hashing.files, 5) << "the unread pipe, the changed file and the three new records";
    // By name a_new would come before z_old. The reverse order shows that the queue follows the
    // rowids, where the older record comes first.
    EXPECT_EQ(r.logs, (std::vector<scan::LogEntry>{{"文件生成校验码", "失败", t / "z_old"},
                                                   {"文件生成校验码", "失败", t / "a_new"}}))
        << "failures are told in queue order";
    const auto recs = cat.records();
    EXPECT_EQ(recs.at(t / "m_old").checksum, sha512_hex("m2"));
    EXPECT_EQ(recs.at(t / "b_new").checksum, sha512_hex("b"));
    EXPECT_EQ(recs.at(t / "c_new").checksum, sha512_hex("c"));
    EXPECT_EQ(recs.at(t / "keep").checksum, sha512_hex("keep"));
    EXPECT_FALSE(recs.at(t / "a_new").checksum);
    // z_old and a_new stay without a checksum; largest_taken adds 1 for the extra record that was
    // never queued.
    EXPECT_EQ(cat.db.query_int("select count(*) from target_file where hashchecksum is null"), 2 + largest_taken);
    EXPECT_EQ(cat.integrity(), "ok");
  }
}

// The writer is held off by another connection's write lock until the
// read-ahead has read every new file: the digests then come from it, except
// for files that changed after their check or vanished after phase 2/4,
// which phase 3/4 reads (or fails to read) as if nothing had been read ahead.
TEST_F(ScanTest, DigestsReadAheadStandOnlyForFilesThatKeptTheirStamp) {
  struct Case {
    const char* name;
    // Only printed when a check fails; the changes themselves are made in on_status.
    const char* after_reconcile;  // what happens to it once 2/4 is done
    std::optional<std::string> checksum;
  };
  const Case cases[] = {
      {"same1", "", sha512_hex("same1")},
      {"sub/same2", "", sha512_hex("sub/same2")},
      {"sub/empty", "", sha512_hex("")},
      {"early", "rewritten before the read-ahead, after its check", sha512_hex("EARLY!!")},
      {"edited", "rewritten with a new time", sha512_hex("EDITED!")},
      {"gone", "deleted", std::nullopt},
  };
  for (const auto& c : cases) write_file(tree / c.name, c.name == std::string("sub/empty") ? "" : c.name);
  fixtures::set_mtime(tree / "edited", 1600000000);
  fixtures::set_mtime(tree / "early", 1600000000);
  cat.mark(tree.path());
  catalog::Db lock = catalog::open_connection(cat.path);
  // Takes the write lock at once but lets others read, so the scan can check its files while its
  // writer has to wait.
  lock.exec("BEGIN IMMEDIATE");
  Recorder r;
  r.on_status = [&](const std::string& t) {
    // All six files have been checked by now, so the record of this one keeps the old time while
    // the read-ahead finds the new content.
    if (t.find("已核查 6个文件，共6，完成100%") != std::string::npos) {
      write_file(tree / "early", "EARLY!!");
      fixtures::set_mtime(tree / "early", 1600000009);
    }
    // Testing for the open transaction makes this happen once; a later status with the same text
    // would otherwise roll back with none open. The pause gives the read-ahead time to get through
    // the files.
    if (t.find("正在更新数据：") != std::string::npos && lock.in_transaction()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      lock.exec("ROLLBACK");
    }
    // These changes come after the files were read ahead, so their digests are out of date and
    // must be thrown away.
    if (t.find("正在查询需要重新生成SHA512校验码") != std::string::npos) {
      write_file(tree / "edited", "EDITED!");
      fixtures::set_mtime(tree / "edited", 1600000005);
      ASSERT_EQ(unlink((tree / "gone").c_str()), 0);
    }
  };
  auto o = scantest::scan(cat, {tree.path() + "/"}, r, 3, 3);
  EXPECT_FALSE(lock.in_transaction()) << "the writer waited for the lock";
  EXPECT_EQ(o.hashing.files, 6);
  // same1, same2 and empty. The two rewritten files are read again and gone has nothing left to
  // read.
  EXPECT_EQ(o.hashing.read_ahead, 3) << "the files that kept the stamp of their record";
  auto recs = cat.records();
  for (const auto& c : cases) EXPECT_EQ(recs.at(tree / c.name).checksum, c.checksum) << c.name << " " << c.after_reconcile;
  // Hashing writes the checksum and leaves the time alone. As the file's real time differs from
  // the record's, the next scan will find the file changed and read it again.
  for (const char* f : {"early", "edited"})
    EXPECT_EQ(recs.at(tree / f).mtime, 1600000000) << f << ": the record keeps the time its check read";
  EXPECT_EQ(r.logs, (std::vector<scan::LogEntry>{{"文件生成校验码", "失败", tree / "gone"}}));
  EXPECT_TRUE(r.shown("扫描 3/4 生成校重码：第6/共6，进度100%（"));
}

// A folder is read from the catalogue in one pass when it holds much of it
// and through the indexes when it holds little: both give the same scan.
TEST_F(ScanTest, SmallFolderInALargeCatalogueIsReconciledAlike) {
  // One set of records per round, reduced to what must agree between them.
  std::map<std::string, scantest::Record> results[2];
  for (int padded = 0; padded < 2; ++padded) {
    SCOPED_TRACE(padded);
    cat.db.exec("delete from target_file");
    TempDir t;
    write_file(t / "top", "x");
    write_file(t / "gone", "g");
    write_file(t / "in/f1", "x");
    write_file(t / "in/f2", "y");
    const int64_t outer = cat.mark(t.path());
    const int64_t inner = cat.mark(t / "in");
    // The second round adds 400 records of another owner, so the folder's four are 4 of 404
    // instead of the whole catalogue.
    if (padded) {
      // The owner is the sum of both ids plus 7 and so matches neither of them.
      catalog::Stmt ins = cat.db.prepare(
          "insert into target_file (tp_rowid, filename, pathname, filesize, modifytime) values (?, ?, '/else/', 1, 0)");
      for (int i = 0; i < 400; ++i) ins.reset(), ins.bind(1, outer + inner + 7).bind(2, "/else/" + std::to_string(i)).run();
    }
    Recorder r0;
    scantest::scan(cat, {t / "in/", t.path() + "/"}, r0);
    write_file(t / "in/f2", "yy");
    write_file(t / "new", "n");
    ASSERT_EQ(unlink((t / "gone").c_str()), 0);
    Recorder r1;
    auto o = scantest::scan(cat, {t.path() + "/"}, r1);
    EXPECT_TRUE(r1.logs.empty());
    EXPECT_EQ(o.changes, 3) << "f2 changed, new added, gone removed";
    EXPECT_EQ(o.hashing.files, 2);
    EXPECT_EQ(cat.db.query_int("select count(*) from target_file where filename like '/else/%'"), padded ? 400 : 0);
    for (auto& [name, rec] : cat.records()) {
      // Keeps only names that begin with this round's folder, which leaves the added records out.
      if (name.rfind(t.path() + "/", 0) != 0) continue;
      // Ids, times, paths and levels differ from round to round because each has its own folder.
      // They are replaced or cut so that equal scans give equal maps; an owner other than the two
      // becomes -1 and would show.
      rec.tp_rowid = rec.tp_rowid == outer ? 1 : rec.tp_rowid == inner ? 2 : -1;
      rec.mtime = 0;
      rec.pathname = rec.pathname.substr(t.path().size());
      rec.levels.clear();
      results[padded][name.substr(t.path().size())] = rec;
    }
  }
  EXPECT_EQ(results[0].size(), 4u);
  EXPECT_EQ(results[0].at("/in/f2").tp_rowid, 2);
  EXPECT_EQ(results[0].at("/in/f2").checksum, sha512_hex("yy"));
  EXPECT_EQ(results[0], results[1]);
}

// Writing back checksums for most of a catalogue builds the checksum index
// anew inside the write-back's transaction: after a full run and after a
// stop in the middle of the writes the index is there, whole and used.
TEST_F(ScanTest, LargeChecksumWriteBackKeepsTheChecksumIndexWhole) {
  // 21000 files share 7000 contents, so each content occurs three times.
  for (int i = 0; i < 21000; ++i)
    write_file(tree / ("d" + std::to_string(i % 50) + "/" + std::to_string(i)), std::to_string(i % 7000));
  cat.mark(tree.path());
  const std::string ddl = "CREATE INDEX hashchecksum_idx on target_file (hashchecksum)";
  auto index_sql = [&] {
    catalog::Stmt q = cat.db.prepare("select sql from sqlite_master where name = 'hashchecksum_idx'");
    return q.step() ? q.col_text(0) : std::string("<none>");
  };
  auto lookup_plan = [&] {
    catalog::Stmt q = cat.db.prepare("explain query plan select filename from target_file where hashchecksum = ?");
    std::string plan;
    while (q.step()) plan += q.col_text(3);
    return plan;
  };
  for (bool stop : {true, false}) {
    SCOPED_TRACE(stop);
    cat.db.exec("delete from target_file");
    Recorder r;
    // Asks for the stop once 5,000 checksums are reported as written. Those must stay in the
    // catalogue, which the count of 5000 below checks.
    if (stop) r.stop_when = [](const std::string& t) { return t.find("正在更新数据，已完成5,000个") != std::string::npos; };
    // A stop asked for in the last round must not end this one as well.
    scantest::stop_flag.store(0);
    auto o = scantest::scan(cat, {tree.path() + "/"}, r, 3, 4);
    EXPECT_EQ(o.stopped, stop);
    EXPECT_EQ(index_sql(), ddl);
    // The query planner has to choose the index, so it is not merely listed in the schema.
    EXPECT_NE(lookup_plan().find("hashchecksum_idx"), std::string::npos);
    EXPECT_EQ(cat.integrity(), "ok");
    const int64_t hashed = cat.db.query_int("select count(*) from target_file where hashchecksum not null").value_or(-1);
    EXPECT_EQ(hashed, stop ? 5000 : 21000);
    // After a stop the three copies looked up next may not have their checksums yet.
    if (stop) continue;
    catalog::Stmt q = cat.db.prepare("select count(*) from target_file where hashchecksum = ?");
    q.bind(1, sha512_hex("6999"));
    q.step();
    // The files 6999, 13999 and 20999 all hold "6999".
    EXPECT_EQ(q.col_int(0), 3) << "found through the rebuilt index";
  }
  scantest::stop_flag.store(0);
}

// The index texts a catalogue stores are its content: an edited one that
// holds more statements must not run them when a large scan rebuilds the
// indexes; what is rebuilt is the program's own index.
TEST_F(ScanTest, IndexRebuildRunsNoStatementFromTheCatalogue) {
  for (int i = 0; i < 21000; ++i)
    write_file(tree / ("d" + std::to_string(i % 50) + "/" + std::to_string(i)), std::to_string(i % 7000));
  cat.mark(tree.path());
  {
    catalog::Db editor = catalog::open_connection(cat.path);
    // SQLite refuses changes to sqlite_master unless this is switched on for the connection.
    editor.exec("PRAGMA writable_schema = ON");
    editor.exec(
        "update sqlite_master set sql = sql || '; INSERT INTO target_path(pathname) VALUES(''/''); "
        "CREATE TABLE injected(x)' where type = 'index' and tbl_name = 'target_file'");
    // A raised schema version makes other open connections read the schema again; they would
    // otherwise go on with the index texts they already hold.
    const int64_t version = editor.query_int("PRAGMA schema_version").value_or(0);
    editor.exec("PRAGMA schema_version = " + std::to_string(version + 1));
  }
  catalog::Db fresh = catalog::open_connection(cat.path);
  // Makes sure the edit took hold in all seven index texts, as the checks after the scan would
  // prove nothing without it.
  ASSERT_EQ(fresh.query_int("select count(*) from sqlite_master where sql like '%injected%'"), 7);
  Recorder r;
  auto o = scantest::scan(cat, {tree.path() + "/"}, r, 3, 4);
  EXPECT_FALSE(o.stopped);
  catalog::Db after = catalog::open_connection(cat.path);
  EXPECT_EQ(after.query_int("select count(*) from sqlite_master where name = 'injected'"), 0);
  // The added text would have made "/" a marked folder.
  EXPECT_EQ(after.query_int("select count(*) from target_path where pathname = '/'"), 0);
  EXPECT_EQ(after.query_int("select count(*) from target_path"), 1);
  catalog::Stmt q = after.prepare("select sql from sqlite_master where name = 'hashchecksum_idx'");
  ASSERT_TRUE(q.step());
  EXPECT_EQ(q.col_text(0), "CREATE INDEX hashchecksum_idx on target_file (hashchecksum)");
  EXPECT_EQ(after.query_int("select count(*) from target_file where hashchecksum not null"), 21000);
}

TEST_F(ScanTest, ChecksumWriteBackTouchesOnlyTheQueuedRecordsUnderTheirQueuedNames) {
  // Records with a checksum already, records whose file went before it was
  // read, and a record renamed after it was queued all lie between the
  // queued ones. Two thirds queued (over 20,000) take the bulk write-back,
  // one half the record-by-record one; both must leave the same.
  constexpr int kFiles = 31000;
  auto name = [](int i) { return "d" + std::to_string(i % 50) + "/" + std::to_string(i); };
  for (int i = 0; i < kFiles; ++i) write_file(tree / name(i), std::to_string(i % 7000));
  cat.mark(tree.path());
  Recorder first;
  scantest::scan(cat, {tree.path() + "/"}, first, 3, 4);
  ASSERT_EQ(cat.db.query_int("select count(*) from target_file where hashchecksum not null"), kFiles);
  // Keeping each third record leaves about 20,667 of 31,000 queued, keeping each second about
  // 15,500, so the rounds fall on either side of 20,000.
  for (int kept_every : {3, 2}) {
    SCOPED_TRACE(kept_every);
    // Queued: every record but each kept_every-th, which keeps a marker.
    cat.db.exec("update target_file set hashchecksum = case when rowid % " + std::to_string(kept_every) +
                " = 0 then 'kept' || rowid end");
    std::vector<std::string> gone;
    // The sign tells the state: 0 means no record chosen yet, a positive rowid waits to be
    // renamed, and a negative one has been renamed.
    int64_t renamed = 0;
    Recorder r;
    r.on_status = [&](const std::string& t) {
      // gone is empty only before the first pass, so files are picked and deleted once even if the
      // text is shown again.
      if (t.find("正在查询需要重新生成SHA512校验码的文件清单") != std::string::npos && gone.empty()) {
        catalog::Stmt q =
            cat.db.prepare("select rowid, filename from target_file where hashchecksum is null order by rowid");
        for (int k = 0; q.step(); ++k) {
          // Takes the places 5, 705, 1405 and so on. Place 1234 leaves a remainder of 534, so the
          // renamed record is never one of the deleted files.
          if (k % 700 == 5) gone.push_back(q.col_text(1));
          if (k == 1234) renamed = q.col_int(0);
        }
        q.reset();
        for (const auto& f : gone) ASSERT_EQ(::unlink(f.c_str()), 0);
      }
      if (t.find("生成校重码：第") != std::string::npos && renamed > 0) {
        // The record is already queued under its old name. The write-back must match the name as
        // well as the rowid and so pass this one by.
        cat.db.exec("update target_file set filename = filename || '.moved' where rowid = " + std::to_string(renamed));
        renamed = -renamed;
      }
    };
    auto o = scantest::scan(cat, {tree.path() + "/"}, r, 3, 4);
    ASSERT_FALSE(o.stopped);
    ASSERT_FALSE(o.failure) << static_cast<int>(o.failure.kind) << " " << o.failure.code;
    // Without a rename the check for a missing checksum would be looking at the wrong record.
    ASSERT_LT(renamed, 0) << "renamed while hashing";
    renamed = -renamed;
    EXPECT_EQ(cat.integrity(), "ok");
    EXPECT_EQ(r.logged("文件生成校验码"), gone.size());
    catalog::Stmt q = cat.db.prepare("select rowid, filename, hashchecksum from target_file");
    int64_t rows = 0;
    while (q.step()) {
      ++rows;
      const int64_t rowid = q.col_int(0);
      const std::string file = q.col_text(1);
      const std::optional<std::string> sum = q.col_opt_text(2);
      if (rowid % kept_every == 0) {
        // The marker holds the record's own rowid, so a value moved from one record to another
        // would be noticed.
        EXPECT_EQ(sum, "kept" + std::to_string(rowid)) << file;
      } else if (rowid == renamed || std::find(gone.begin(), gone.end(), file) != gone.end()) {
        EXPECT_EQ(sum, std::nullopt) << file;
      } else {
        // The file name ends in its number, from which the content, and so the expected digest,
        // can be worked out again.
        const std::string base = file.substr(file.rfind('/') + 1);
        EXPECT_EQ(sum, sha512_hex(std::to_string(std::stoi(base) % 7000))) << file;
      }
    }
    EXPECT_EQ(rows, kFiles);
    // Back to a catalogue of the whole tree for the next round.
    for (const auto& f : gone) write_file(f, std::to_string(std::stoi(f.substr(f.rfind('/') + 1)) % 7000));
    // Cuts off the six letters of ".moved".
    cat.db.exec("update target_file set filename = substr(filename, 1, length(filename) - 6) where rowid = " +
                std::to_string(renamed));
    // The files written back have new times. This scan takes them into the catalogue, so that the
    // next round queues just the records whose checksums it clears itself.
    Recorder settle;
    scantest::scan(cat, {tree.path() + "/"}, settle, 3, 4);
  }
}

TEST_F(ScanTest, WritersWaitForALockAnotherProgramHoldsBriefly) {
  // The catalogue is locked by another connection as the writer of a phase
  // is about to begin, and set free a second later: within the busy timeout
  // the writer waits, and the scan completes.
  for (int i = 0; i < 300; ++i) write_file(tree / ("f" + std::to_string(i)), "x" + std::to_string(i % 100));
  cat.mark(tree.path());
  for (const char* when : {"2/4 核对新增或变更，已核查", "生成校重码：第"}) {
    SCOPED_TRACE(when);
    // An empty catalogue gives both writers work in each round, so the lock meets the one it is
    // meant for.
    cat.db.exec("delete from target_file");
    catalog::Db other = catalog::open_connection(cat.path);
    std::thread release;
    Recorder r;
    r.on_status = [&](const std::string& t) {
      // A running thread marks the lock as taken. Without this test a repeated status would begin
      // a second transaction and assign to a joinable thread, which ends the program.
      if (release.joinable() || t.find(when) == std::string::npos) return;
      other.exec("BEGIN EXCLUSIVE");
      release = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        other.exec("ROLLBACK");
      });
    };
    auto o = scantest::scan(cat, {tree.path() + "/"}, r);
    // Proves that the lock was really taken during the scan; joining a thread that was never
    // started would throw.
    ASSERT_TRUE(release.joinable());
    // The thread uses the connection declared in this round, so it must be finished before the
    // round ends.
    release.join();
    EXPECT_FALSE(o.failure) << static_cast<int>(o.failure.kind) << " " << o.failure.code;
    EXPECT_EQ(cat.db.query_int("select count(*) from target_file where hashchecksum not null"), 300);
    // 300 files share 100 contents, which puts three in every group.
    EXPECT_EQ(cat.db.query_int("select count(*) from target_file where dup_count = 3"), 300);
  }
}

TEST(BackgroundCheckpointTest, CopiesWhatTheLogHoldsIntoTheFile) {
  TempDir dir;
  const std::string file = dir / "cat.db";
  catalog::Db db = catalog::open_connection(file);
  catalog::Fn_DB_Initial(db);
  // Stops SQLite from copying the log into the file by itself at a commit, which would leave
  // nothing for the checkpoint to do.
  db.exec("PRAGMA wal_autocheckpoint = 0");
  // Brings the new tables into the file first, so that the size taken next includes them and later
  // growth comes from the rows alone.
  db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  {
    catalog::Transaction tx(db);
    catalog::Stmt ins = db.prepare("insert into target_file (filename, filesize) values (?, ?)");
    for (int i = 0; i < 5000; ++i) {
      ins.reset();
      ins.bind(1, dir / ("f" + std::to_string(i))).bind(2, int64_t{i});
      ins.run();
    }
    tx.commit();
  }
  struct stat logged {};
  ASSERT_EQ(::stat(file.c_str(), &logged), 0);
  EXPECT_EQ(logged.st_size, before.st_size) << "the rows are in the log only";
  { scan::BackgroundCheckpoint checkpoint(file); }
  // The checkpoint object has already been destroyed here and nothing else waits for it, so its
  // destructor must not return before the copying is done.
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_GT(after.st_size, before.st_size + 100 * 1024);
}
