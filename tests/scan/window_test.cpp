// The scan buttons of the real window.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "ui/window.h"
#include "ui/tab_db.h"
#include "ui/browse.h"
#include "catalog/catalog.h"
#include "ui/statuslog.h"
#include "fixtures/fixtures.h"
#include "platform/platform.h"
#include "ui/scan_run.h"
#include "ui/causes.h"
#include "scan_helpers.h"

using fixtures::write_file;

namespace {

// Drives the scan buttons of the started window and checks the outcome on the status line, in the
// folder and log lists, and in the catalogue. A test writes files under data, marks their folders,
// may select rows, then invokes a button and lets Tk process its events. Folders must be marked
// before they are selected, because selection works on the rows of the list. Marked paths are
// stored with a trailing slash, which the helpers add, so tests pass folders without one.
// expect_idle then checks that the stop flag, the status message and the buttons are back at rest.
class ScanWindowTest : public fixtures::AppTest {
 protected:
  // Inserts the marked folder straight into the catalogue instead of clicking through tab 1. The
  // reload is what brings the new row into the list, where select_row and row look for it.
  void mark(const std::string& folder) {
    catalog::Stmt s = fixtures::conn().prepare("insert into target_path (pathname) values (?)");
    s.bind(1, folder + "/");
    s.run();
    ui::DBMark_reload(fixtures::ui_state());
    tk::update();
  }
  // Adds to the selection and keeps what was selected before, so calls can be combined; a test
  // that wants only its own rows must clear the selection first. A folder without a row selects
  // nothing and raises no failure here.
  void select_row(const std::string& folder) {
    for (const auto& item : tk::tv_children(ui::tv_DB))
      if (tk::tv_values(ui::tv_DB, item).at(7) == folder + "/") tk::call({ui::tv_DB, "selection", "add", item});
    tk::update();
  }
  // Column 7 holds the stored path. An unmarked folder gives an empty vector, so check for that
  // before indexing with [].
  std::vector<std::string> row(const std::string& folder) {
    for (const auto& r : rows(ui::tv_DB))
      if (r.at(7) == folder + "/") return r;
    return {};
  }
  // The dereference holds because count(*) yields one row even for an empty table.
  int64_t records() { return *fixtures::conn().query_int("select count(*) from target_file"); }
  // A stop flag left at a value other than 0 would reach into the next scan, so it is checked
  // along with what the user sees.
  void expect_idle() {
    EXPECT_EQ(fixtures::ui_state().run.int_ScanStop.load(), 0);
    EXPECT_TRUE(fixtures::ui_state().run.status_msg.empty());
    EXPECT_EQ(var("Button_DB_Scan_Var"), "扫描所选");
    EXPECT_EQ(state(ui::Button_DB_StopScan), "disabled");
    EXPECT_EQ(state(ui::Button_DB_ScanAll), "normal");
  }
  fixtures::TempDir data;
};

}  // namespace

TEST_F(ScanWindowTest, ScanSelectedFillsTheListAndLogsFailures) {
  write_file(data / "a/x", "same");
  write_file(data / "a/sub/y", "same");
  write_file(data / "a/z", "other");
  // The target does not exist. The link is listed by its target, so the log row expected below
  // names a/nowhere and not a/broken.
  fixtures::symlink_to(data / "a/nowhere", data / "a/broken");
  write_file(data / "b/w", "w");
  mark(data / "a");
  mark(data / "b");
  select_row(data / "a");
  ASSERT_EQ(state(ui::Button_DB_Scan), "normal");
  tk::call({ui::Button_DB_Scan, "invoke"});
  tk::update();
  // The broken link could not be read: the end says so.
  EXPECT_EQ(ui::label_Status_BarVar.get().rfind("扫描 4/4 已完成，但有1个目录或文件无法读取，详见“操作记录”标签页。 耗时 ", 0), 0u)
      << ui::label_Status_BarVar.get();
  EXPECT_EQ(records(), 3) << "only the selected folder";
  auto r = row(data / "a");
  ASSERT_FALSE(r.empty());
  // The three files are x, sub/y and z. x and sub/y both hold "same" while z holds "other", so
  // three have a checksum and two count as duplicates.
  EXPECT_EQ(r[1], "3") << "files";
  EXPECT_EQ(r[2], "3") << "with checksum";
  EXPECT_EQ(r[4], "2") << "duplicates";
  auto log = rows(ui::tv_Log);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0][1], "文件信息读取");
  EXPECT_EQ(log[0][2], "失败");
  EXPECT_EQ(log[0][3], data / "a/nowhere");
  expect_idle();
  EXPECT_EQ(fixtures::ui_state().scan_list.lst_ScanSelectedPaths, std::vector<std::string>{data / "a/"}) << "the selection survives";
  EXPECT_EQ(state(ui::Button_DB_Scan), "normal");
}

TEST_F(ScanWindowTest, AMarkedFolderThatCannotBeReadEndsTheScanWithItsFailureTold) {
  struct Case {
    const char* folder;
    std::function<void(const std::string&)> take_away;
    bool as_nobody;  // root reads every folder: the scan runs without that right
  };
  const Case cases[] = {
      // Removed, or a disk that is no longer plugged in.
      {"gone", [](const std::string& p) { std::filesystem::remove_all(p); }, false},
      {"locked", [](const std::string& p) { chmod(p.c_str(), 0); }, true},
  };
  // The scan under another user opens the catalogue, its journal, the folders
  // and the home folder the content list shows.
  chmod(program.path().c_str(), 0777);
  chmod(data.path().c_str(), 0755);
  chmod(home.path().c_str(), 0755);
  const std::string db_file = fixtures::ui_state().catalog.DB_File;
  for (const auto& c : cases) {
    write_file(data / (std::string(c.folder) + "/x"), "same");
    write_file(data / (std::string(c.folder) + "/sub/y"), "same");
    mark(data / c.folder);
  }
  write_file(data / "kept/z", "z");
  mark(data / "kept");
  tk::call({ui::Button_DB_ScanAll, "invoke"});
  tk::update();
  // Two folders with x and sub/y each, plus kept/z: 2 * 2 + 1 = 5. This first scan has to succeed,
  // since the test is about records that exist before a folder becomes unreadable.
  ASSERT_EQ(records(), 5);
  // The empty suffix is the database itself; the other two are SQLite's write-ahead log and its
  // shared-memory index. A user without root's rights needs write access to them to store scan
  // results.
  for (const char* ext : {"", "-wal", "-shm"}) chmod((db_file + ext).c_str(), 0666);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = data / c.folder;
    const std::string sql = "select count(*) from target_file where filename like '" + folder + "/%'";
    // Counted before the folder is taken away, to be compared after the scan. The pattern also
    // covers subfolders, so x and sub/y give 2.
    const int64_t kept = *fixtures::conn().query_int(sql);
    ASSERT_EQ(kept, 2);
    c.take_away(folder);
    write_file(data / "kept/new", "new");
    // select_row only adds. Without this, "gone" would still be selected in the second round, and
    // the status text expects exactly one unreadable folder.
    tk::call({ui::tv_DB, "selection", "set", ""});
    select_row(folder);
    select_row(data / "kept");
    {
      // Filled only for the "locked" case. The enclosing block ends its lifetime right after the
      // scan, so the checks and the file removal below run outside it.
      std::optional<scantest::AsNobody> nobody;
      if (c.as_nobody) nobody.emplace();
      tk::call({ui::Button_DB_Scan, "invoke"});
      tk::update();
    }
    const std::string told = "扫描 4/4 已完成，但有1个目录或文件无法读取，详见“操作记录”标签页。 耗时 ";
    // rfind from position 0 can match only at the start, which makes this a prefix test; the
    // elapsed time that follows differs from run to run.
    EXPECT_EQ(ui::label_Status_BarVar.get().rfind(told, 0), 0u) << ui::label_Status_BarVar.get();
    const auto log = rows(ui::tv_Log);
    ASSERT_FALSE(log.empty());
    // The top row must name this round's folder, so a row left there by the previous round would
    // not pass.
    EXPECT_EQ((std::vector<std::string>{log[0].at(1), log[0].at(2), log[0].at(3)}),
              (std::vector<std::string>{"扫描目录", "失败", folder}));
    // Its records are what the catalogue knew; the folder may come back.
    EXPECT_EQ(*fixtures::conn().query_int(sql), kept);
    // The other folder was scanned all the same.
    EXPECT_EQ(*fixtures::conn().query_int("select count(*) from target_file where filename = '" + data / "kept/new" + "'"), 1);
    std::filesystem::remove(data / "kept/new");
    expect_idle();
  }
  // Without root's rights a folder of mode 0 can be neither listed nor entered, so its mode is
  // restored before the fixture is torn down.
  chmod((data / "locked").c_str(), 0755);
}

TEST_F(ScanWindowTest, ScanAllScansEveryFolderAndSelectsEveryRow) {
  write_file(data / "a/x", "1");
  write_file(data / "b/y", "2");
  mark(data / "a");
  mark(data / "b");
  tk::call({ui::Button_DB_ScanAll, "invoke"});
  tk::update();
  EXPECT_EQ(records(), 2);
  // The test selects nothing itself, so both selected rows come from the button.
  EXPECT_EQ(tk::tv_selection(ui::tv_DB).size(), 2u);
  EXPECT_EQ(fixtures::ui_state().scan_list.lst_ScanSelectedPaths.size(), 2u);
  expect_idle();
}

// x and y hold the same text, so the counting has a duplicate pair to store. The trigger lets the
// earlier steps write and refuses only updates of dup_count; raise(abort) makes SQLite report
// SQLITE_CONSTRAINT_TRIGGER, the code the expected status text is built from.
TEST_F(ScanWindowTest, AFailingCatalogueIsReportedNotCalledDone) {
  write_file(data / "a/x", "same");
  write_file(data / "a/y", "same");
  mark(data / "a");
  // The duplicate counting cannot write: the scan ends, but not as a success.
  fixtures::conn().exec(
      "create trigger refuse before update of dup_count on target_file begin select raise(abort, 'refused'); end;");
  tk::call({ui::Button_DB_ScanAll, "invoke"});
  tk::update();
  // Told by its code in the window's words, not by SQLite's sentence ("refused").
  EXPECT_EQ(ui::label_Status_BarVar.get(), "扫描 4/4 扫描失败：" + ui::sqlite_cause(SQLITE_CONSTRAINT_TRIGGER));
  bool logged = false;
  for (const auto& r : rows(ui::tv_Log)) logged = logged || r.at(2) == "失败";
  EXPECT_TRUE(logged);
  expect_idle();
}

// The flag is set by hand, with no cleanup running. The same click is made twice, and only the
// flag differs: 0 records while it is set, 1 once it is cleared, so the flag is what held the scan
// back.
TEST_F(ScanWindowTest, NoScanStartsInsideACleanupRun) {
  write_file(data / "a/x", "1");
  mark(data / "a");
  fixtures::ui_state().run.cleanup_running = true;
  tk::call({ui::Button_DB_ScanAll, "invoke"});
  tk::update();
  EXPECT_EQ(records(), 0);
  fixtures::ui_state().run.cleanup_running = false;
  tk::call({ui::Button_DB_ScanAll, "invoke"});
  tk::update();
  EXPECT_EQ(records(), 1);
}

// The 2500 files are spread by i % 5 over d0 to d4, 500 in each. The timer is queued before the
// button is invoked, so it can fire only once the scan itself processes events.
TEST_F(ScanWindowTest, StopDuringTheWalkWritesNothingAndSaysCancelled) {
  for (int i = 0; i < 2500; ++i) write_file(data / ("many/d" + std::to_string(i % 5) + "/f" + std::to_string(i)), "x");
  mark(data / "many");
  select_row(data / "many");
  // The click lands at the first moment the scan lets events through.
  tk::call({"after", 0, "Fn_Button_ScanStop"});
  tk::call({ui::Button_DB_Scan, "invoke"});
  tk::update();
  EXPECT_EQ(ui::label_Status_BarVar.get(), "扫描 many ->扫描已取消。");
  EXPECT_EQ(records(), 0);
  // The row must still show 0 files, in line with the empty table: a cancelled walk leaves no
  // partial count behind.
  EXPECT_EQ(row(data / "many").at(1), "0");
  expect_idle();
  EXPECT_EQ(state(ui::Button_DB_Scan), "normal");
}
