// Stops at every phase, and a process killed in the middle of a scan: the
// catalogue holds all of a folder's changes or none, stays intact, and the
// next scan brings it up to date.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "catalog/catalog.h"
#include "platform/platform.h"
#include "scan/dupcount.h"
#include "scan_helpers.h"

using fixtures::TempDir;
using fixtures::write_file;
using scantest::Catalogue;
using scantest::Recorder;

namespace {

// Spreads the files over seven folders: name(1300) is d5/f1300, as 1300 % 7 is 5.
std::string name(int i) { return "d" + std::to_string(i % 7) + "/f" + std::to_string(i); }

// A first scan of 1500 files, then 1200 new, 200 changed and 100 removed.
class StopTest : public ::testing::Test {
 protected:
  // The order matters: the first scan records 1500 files, and only then does the disk change, so
  // the catalogue is out of date when a test starts.
  void SetUp() override {
    scantest::stop_flag.store(0);
    // Fifty contents, c0 to c49, shared by 30 files each, so the catalogue has duplicates to
    // count.
    for (int i = 0; i < 1500; ++i) write_file(tree / name(i), "c" + std::to_string(i % 50));
    cat.mark(tree.path());
    Recorder r;
    scantest::scan(cat, {folder()}, r);
    ASSERT_EQ(cat.records().size(), 1500u);
    for (int i = 1500; i < 2700; ++i) write_file(tree / name(i), "n" + std::to_string(i));
    // The new contents are longer than the old ones, so these files change in size as well as in
    // checksum.
    for (int i = 0; i < 200; ++i) write_file(tree / name(i), "changed" + std::to_string(i));
    for (int i = 1300; i < 1400; ++i) unlink((tree / name(i)).c_str());
    // No scan has run since the disk changed, so this still holds the 1500 old records.
    before = cat.records();
    // A copy inside the same database lets each case restore the old rows with plain SQL.
    cat.db.exec("create table snapshot as select * from target_file");
  }
  void TearDown() override { scantest::stop_flag.store(0); }
  std::string folder() const { return tree.path() + "/"; }
  // Every file on disk has a record with its checksum, and nothing else.
  void expect_up_to_date() {
    auto recs = cat.records();
    // 1500 first files + 1200 new - 100 removed = 2600.
    EXPECT_EQ(recs.size(), 2600u);
    for (int i = 0; i < 2700; ++i) {
      if (i >= 1300 && i < 1400) {
        EXPECT_FALSE(recs.count(tree / name(i)));
        continue;
      }
      std::string content = i < 200 ? "changed" + std::to_string(i) : i < 1500 ? "c" + std::to_string(i % 50)
                                                                              : "n" + std::to_string(i);
      auto it = recs.find(tree / name(i));
      ASSERT_NE(it, recs.end()) << name(i);
      EXPECT_EQ(it->second.checksum, scantest::sha512_hex(content)) << name(i);
    }
  }
  TempDir tree;
  Catalogue cat;
  std::map<std::string, scantest::Record> before;
};

}  // namespace

TEST_F(StopTest, StopInEachPhaseKeepsTheCatalogueWholeAndTheNextScanCompletesIt) {
  struct Case {
    const char* when;      // a status text containing this presses stop
    bool records_kept;     // phase 2 wrote nothing
    bool writer_may_have;  // phase 2 wrote all or nothing
    int64_t hashed;        // checksums written before the stop (-1: not checked)
  };
  const Case cases[] = {
      {"1/4 扫描目录。已扫描 1,000个文件", true, false, 0},
      {"2/4 核对新增或变更，已核查", true, false, 0},
      {"正在更新数据：", false, true, 0},
      {"生成校重码：第", false, false, 0},
      {"正在更新数据，已完成1,000个", false, false, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    // Back to the state before the rescan.
    cat.db.exec("delete from target_file; insert into target_file select * from snapshot;");
    Recorder r;
    r.stop_when = [&](const std::string& t) { return t.find(c.when) != std::string::npos; };
    bool counted = false;
    // Calls run_scan directly instead of the helper, so that the callback only notes whether
    // counting was reached.
    auto o = scan::run_scan(cat.db, {folder()}, 3, 2, r.ctx(), {}, [&] { counted = true; });
    EXPECT_TRUE(o.stopped);
    EXPECT_FALSE(counted) << "no counting after a stop";
    EXPECT_EQ(cat.integrity(), "ok");
    auto now = cat.records();
    if (c.records_kept) {
      EXPECT_EQ(now, before);
    } else if (c.writer_may_have) {
      // The stop can land before or after the writer's commit, so both outcomes are valid, but a
      // mix of old and new rows is not.
      EXPECT_TRUE(now == before || now.size() == 2600u) << "all of the folder's changes or none";
    } else {
      EXPECT_EQ(now.size(), 2600u);
      int64_t hashed = 0, unhashed = 0;
      for (const auto& [f, rec] : now) (rec.checksum ? hashed : unhashed) += 1;
      // 1200 new and 200 changed files need a checksum. The stop after 1,000 written leaves 400
      // without one, the stop before any leaves all 1400.
      EXPECT_EQ(unhashed, 1400 - c.hashed) << "new and changed files wait for the next scan";
    }
    // The flag outlives the stopped scan, and the next one would stop at once if it were still
    // set.
    scantest::stop_flag.store(0);
    Recorder again;
    auto o2 = scantest::scan(cat, {folder()}, again);
    EXPECT_FALSE(o2.stopped);
    expect_up_to_date();
  }
}

// A stop that comes once the writer committed, the read-ahead having read
// the new and changed files: their records are written, none of the digests.
TEST_F(StopTest, StopAfterTheWriterCommittedWritesNoDigestReadAhead) {
  // A second connection takes the write lock, which holds the scan's writer back while the readers
  // go on.
  catalog::Db lock = catalog::open_connection(cat.path);
  lock.exec("BEGIN IMMEDIATE");
  Recorder r;
  r.on_status = [&](const std::string& t) {
    // After the rollback the connection is no longer in a transaction, so later texts return here
    // and the steps below run once.
    if (t.find("正在更新数据：") == std::string::npos || !lock.in_transaction()) return;
    // Gives the read-ahead time to read files while the writer is still blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    lock.exec("ROLLBACK");
    // This connection sees only committed rows, so a count of 2600 proves the commit. The wait
    // ends after about 10 seconds (2000 times 5 ms) even if that count does not come.
    for (int i = 0; i < 2000 && lock.query_int("select count(*) from target_file") != 2600; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    scantest::stop_flag.store(1);
  };
  auto o = scan::run_scan(cat.db, {folder()}, 3, 4, r.ctx(), {}, {});
  EXPECT_TRUE(o.stopped);
  // The text of phase 3 must be absent: the stop took effect before any digest was reported as
  // written.
  EXPECT_FALSE(r.shown("扫描 3/4 "));
  auto now = cat.records();
  ASSERT_EQ(now.size(), 2600u) << "the writer committed before the stop";
  int64_t unhashed = 0;
  for (const auto& [f, rec] : now) unhashed += !rec.checksum;
  EXPECT_EQ(unhashed, 1400) << "1200 new and 200 changed files";
  scantest::stop_flag.store(0);
  Recorder again;
  scantest::scan(cat, {folder()}, again);
  expect_up_to_date();
}

TEST_F(StopTest, StopDuringTheCountingLetsItFinish) {
  Recorder r;
  bool counted = false;
  auto o = scan::run_scan(cat.db, {folder()}, 3, 2, r.ctx(), {}, [&] {
    // Raised inside the callback, when the checksums are already written. The scan must report the
    // stop and still leave complete counts.
    scantest::stop_flag.store(1);
    scan::count_duplicates(cat.db, 1, scan::scan_stamp());
    counted = true;
  });
  EXPECT_TRUE(counted);
  EXPECT_TRUE(o.stopped);
  expect_up_to_date();
  // File 300 kept its content c0. The multiples of 50 from 200 to 1450 are 26 files, and two of
  // them were removed.
  EXPECT_EQ(cat.records().at(tree / name(300)).dup_count, 24)
      << "c0: files 200..1499 with i % 50 == 0, less 1300 and 1350";
}

TEST_F(StopTest, StopAlreadySetSkipsEveryFolder) {
  scantest::stop_flag.store(1);
  Recorder r;
  auto o = scantest::scan(cat, {folder(), folder()}, r);
  EXPECT_TRUE(o.stopped);
  EXPECT_TRUE(r.texts.empty());
  EXPECT_EQ(cat.records(), before);
  // The prefix is set even for a skipped folder, although no status text is sent.
  EXPECT_EQ(scantest::status_prefix, "扫描 " + platform::base_name(tree.path()) + " ->");
}

TEST_F(StopTest, KilledProcessLeavesAnIntactCatalogueThatTheNextScanCompletes) {
  // An SQLite connection must not be carried into a child process, so the fixture's own is
  // replaced by an empty one before each fork.
  cat.db = catalog::Db();  // no connection crosses the fork
  // The growing delays let the kill fall at different points of the scan. A child that has already
  // finished is fine too.
  for (int delay_ms : {5, 15, 30, 50, 75, 100, 130, 170}) {
    SCOPED_TRACE(delay_ms);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      catalog::Db db = catalog::open_connection(cat.path);
      // Clears about a third of the checksums, so the child has files to hash in every round, even
      // after a complete rescan.
      db.exec("update target_file set hashchecksum = NULL where rowid % 3 = 0");
      Recorder r;
      scan::run_scan(db, {folder()}, 4, 4, r.ctx(), {}, [&] { scan::count_duplicates(db, 1, scan::scan_stamp()); });
      // Leaves without running destructors or the test framework's exit code, which belong to the
      // parent.
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill(pid, SIGKILL);
    int status = 0;
    // Reaping the child ensures it is gone, and its file locks with it, before the catalogue is
    // opened again.
    waitpid(pid, &status, 0);
    cat.db = catalog::open_connection(cat.path);
    EXPECT_EQ(cat.integrity(), "ok");
    Recorder r;
    scantest::scan(cat, {folder()}, r);
    expect_up_to_date();
    cat.db = catalog::Db();
    // Undo the rescan for the next round.
    catalog::Db db = catalog::open_connection(cat.path);
    // Takes 500 records away so that the next child has rows to insert. This connection closes at
    // the end of the round, before the next fork.
    db.exec("delete from target_file where filename in (select filename from target_file order by filename limit 500)");
  }
  // Gives the fixture a working connection again after the last round dropped it.
  cat.db = catalog::open_connection(cat.path);
}
