// The scan tab driven in the real window: the marked-folder list, its
// selection, unmarking, the busy and idle states and the duplicate counting.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ui/tab_db.h"
#include "ui/tab_main.h"
#include "ui/browse.h"
#include "ui/tab_conf.h"
#include "ui/emptydir_tab.h"
#include "catalog/catalog.h"
#include "catalog/settings.h"
#include "ui/statuslog.h"
#include "fixtures/fixtures.h"
#include "gui.h"
#include "records.h"
#include "ui/busy.h"
#include "scan/dupcount.h"
#include "ui/scan_run.h"

using fixtures::AppTest;

namespace {

// Stores folders and file records in the test catalogue, reloads the marked-folder list from it
// and drives the Tk widgets by click or invoke, or calls the busy and counting functions directly.
// Results are read from places that must agree: the widgets, the shared state behind ui_state()
// and the catalogue itself. A change of selection reaches the shared state through Tk's event
// loop, so events have to run before the state is read. The list returned here is a reference to
// the live one, so each call shows its present content.
const std::vector<std::string>& selected() { return fixtures::ui_state().scan_list.lst_ScanSelectedPaths; }

}  // namespace

// The base fixture supplies the window, the catalogue connection and home; this class adds
// look-ups in the marked-folder list. Rows are found by path, so the tests need not know Tk's item
// ids.
class ScanTabTest : public AppTest {
 protected:
  // The base set-up goes first, because showing a tab needs the window to be there.
  void SetUp() override {
    AppTest::SetUp();
    gui::show_tab(ui::DBTab);
  }
  // Column 7 holds the stored path, the last of a row's eight values. Pass the path exactly as it
  // was marked, trailing separator included.
  std::string row_of(const std::string& path) { return gui::item_named(ui::tv_DB, path, 7); }
  std::vector<std::string> row_values(const std::string& path) { return tk::tv_values(ui::tv_DB, row_of(path)); }
  // The three buttons that follow the selection.
  std::vector<std::string> selection_buttons() {
    // Callers compare by position: unmark, scan, empty-folder scan.
    return {state(ui::Button_DB_Cancel), state(ui::Button_DB_Scan), state(ui::Button_ED_Scan)};
  }
};

TEST_F(ScanTabTest, LayoutAndStatesAtStart) {
  // The table points at the widget names, so a failed check can print the name through *w.
  const std::pair<const std::string*, int> xs[] = {
      {&ui::label_DB, 10},           {&ui::label_Mark_Count, 104}, {&ui::label_Scan, 285},
      {&ui::Button_DB_ScanAll, 375}, {&ui::Button_DB_Scan, 445},   {&ui::label_EmptyDir, 575},
      {&ui::Button_ED_ScanAll, 655}, {&ui::Button_ED_Scan, 725},   {&ui::Button_DB_StopScan, 835},
      {&ui::Button_DB_Cancel, 905},  {&ui::frame_DB_Mark, 10}};
  for (auto [w, x] : xs) EXPECT_EQ(gui::placed_at(*w)[0], x) << *w;
  EXPECT_EQ(gui::placed_at(ui::Button_DB_Cancel)[1], 5);
  EXPECT_EQ(gui::placed_at(ui::label_Mark_Count)[1], 12);
  EXPECT_EQ(gui::placed_at(ui::frame_DB_Mark)[1], 33);
  EXPECT_EQ(tk::call({ui::tv_DB, "heading", "c4", "-text"}), "▼重复容量");
  EXPECT_EQ(tk::call({ui::tv_DB, "cget", "-selectmode"}), "extended");
  EXPECT_EQ(tk::cget(ui::Button_ED_Scan, "-text"), "扫描所选");
  EXPECT_EQ(tk::cget(ui::Button_DB_ScanAll, "-text"), "扫描全部");
  // Tk gives the command back as text, so these checks pin the command names without running
  // anything.
  EXPECT_EQ(tk::cget(ui::Button_DB_Cancel, "-command"), "Button_CancelMark_Click");
  EXPECT_EQ(tk::cget(ui::Button_ED_ScanAll, "-command"), "Fn_Btn_ED_Scanall");
  EXPECT_EQ(state(ui::Button_DB_ScanAll), "normal");
  EXPECT_EQ(state(ui::Button_ED_ScanAll), "normal");
  EXPECT_EQ(state(ui::Button_DB_StopScan), "disabled");
  EXPECT_EQ(selection_buttons(), (std::vector<std::string>{"disabled", "disabled", "disabled"}));
  EXPECT_EQ(var("label_Mark_CountVar"), "0 项");
  EXPECT_TRUE(rows(ui::tv_DB).empty());
}

TEST_F(ScanTabTest, CountHasNoThousandsSeparator) {
  // One transaction around all the inserts spares a commit for each of the 1234 rows. It relies on
  // mark() not starting a transaction itself, since SQLite refuses a nested BEGIN.
  fixtures::conn().exec("BEGIN");
  for (int i = 0; i < 1234; ++i) testrec::mark(fixtures::conn(), "/m/" + std::to_string(i) + "/");
  fixtures::conn().exec("COMMIT");
  ui::DBMark_reload(fixtures::ui_state());
  // The count needs more than three digits to tell the formats apart: 1234 stays plain here,
  // whereas the progress text of the duplicate counting writes 1,000.
  EXPECT_EQ(var("label_Mark_CountVar"), "1234 项");
  EXPECT_EQ(rows(ui::tv_DB).size(), 1234u);
}

TEST_F(ScanTabTest, SelectionDrivesTheListAndTheButtons) {
  for (const char* p : {"/m/a/", "/m/b/", "/m/c/"}) testrec::mark(fixtures::conn(), p);
  ui::DBMark_reload(fixtures::ui_state());
  // The rows were marked in the order a, b, c and come out reversed, the newest mark on top.
  EXPECT_EQ(gui::column(ui::tv_DB, 7), (std::vector<std::string>{"/m/c/", "/m/b/", "/m/a/"}));
  gui::click(ui::tv_DB, row_of("/m/b/"));
  EXPECT_EQ(selected(), (std::vector<std::string>{"/m/b/"}));
  EXPECT_EQ(selection_buttons(), (std::vector<std::string>{"normal", "normal", "normal"}));
  gui::ctrl_click(ui::tv_DB, row_of("/m/a/"));
  // Click order and row order agree here (b was clicked first and stands above a), so this does
  // not tell which of the two the list follows.
  EXPECT_EQ(selected(), (std::vector<std::string>{"/m/b/", "/m/a/"}));

  // A reload (a new folder marked) keeps the same two selected, the new one not.
  testrec::mark(fixtures::conn(), "/m/z/");
  ui::DBMark_reload(fixtures::ui_state());
  // The reload refills the rows; the selection handler gets its turn when pending events are run.
  tk::update();
  EXPECT_EQ(selected(), (std::vector<std::string>{"/m/b/", "/m/a/"}));
  EXPECT_EQ(tk::tv_selection(ui::tv_DB).size(), 2u);
  EXPECT_EQ(gui::column(ui::tv_DB, 7).front(), "/m/z/");

  // Setting the selection to an empty item list clears it, without a click that would pick another
  // row.
  tk::call({ui::tv_DB, "selection", "set", tk::Word(std::vector<std::string>{})});
  tk::update();
  EXPECT_TRUE(selected().empty());
  EXPECT_EQ(selection_buttons(), (std::vector<std::string>{"disabled", "disabled", "disabled"}));

  // Rows that go away take the selection with them once events ran.
  gui::click(ui::tv_DB, row_of("/m/z/"));
  // Deleting straight from the table bypasses the window, so only the reload can notice that the
  // selected row is gone.
  fixtures::conn().exec("delete from target_path");
  ui::DBMark_reload(fixtures::ui_state());
  tk::update();
  EXPECT_TRUE(selected().empty());
  EXPECT_EQ(selection_buttons(), (std::vector<std::string>{"disabled", "disabled", "disabled"}));
  EXPECT_EQ(var("label_Mark_CountVar"), "0 项");
}

TEST_F(ScanTabTest, UnmarkDropsRecordsRecountsAndRefreshes) {
  fixtures::make_dirs(home / "a");
  fixtures::make_dirs(home / "b");
  int64_t a = testrec::mark(fixtures::conn(), home / "a/");
  int64_t b = testrec::mark(fixtures::conn(), home / "b/");
  // The 2 is the stored duplicate count: f exists in a and b under hash h, g and g2 share hash k.
  // The counts are thus right from the start, without a counting run.
  testrec::add(fixtures::conn(), a, home / "a/f", 1000, "h", 2, "t0");
  testrec::add(fixtures::conn(), b, home / "b/f", 1000, "h", 2, "t0");
  testrec::add(fixtures::conn(), b, home / "b/g", 3000, "k", 2, "t0");
  testrec::add(fixtures::conn(), b, home / "b/g2", 3000, "k", 2, "t0");
  ui::DBMark_reload(fixtures::ui_state());
  ui::Fn_wg_tv_content_reload_force(fixtures::ui_state(), home.path());
  // Value 4 is the number of files that have a copy: f, whose twin lies in a, plus g and g2.
  EXPECT_EQ(row_values(home / "b/").at(4), "3");
  EXPECT_EQ(tk::tv_values(ui::tv_Content, gui::item_named(ui::tv_Content, "a")).at(2), "√");

  // The row must be selected first, because the unmark button is disabled without a selection.
  gui::click(ui::tv_DB, row_of(home / "a/"));
  gui::invoke(ui::Button_DB_Cancel);
  EXPECT_EQ(gui::column(ui::tv_DB, 7), (std::vector<std::string>{home / "b/"}));
  // The figures of the row checked next: 1000 + 3000 + 3000 = 7000 bytes, shown as 6.8K at 1024
  // bytes per K. The copies g and g2 take 6000 bytes, shown as 5.9K. They are 2 of 3 files, 66.7
  // percent, cut to 66%.
  EXPECT_EQ(var("label_Mark_CountVar"), "1 项");
  // The lone copy left in b is no duplicate any more.
  EXPECT_EQ(row_values(home / "b/"),
            (std::vector<std::string>{"6.8K", "3", "3", "5.9K", "2", "66%", "1", home / "b/"}));
  // The record of b/f stays; only its count falls from 2 to 1.
  EXPECT_EQ(testrec::dup_of(fixtures::conn(), home / "b/f"), 1);
  // Four records were stored and only a/f went with its folder.
  EXPECT_EQ(testrec::count(fixtures::conn(), "select count(*) from target_file"), 3);
  EXPECT_EQ(tk::tv_values(ui::tv_Content, gui::item_named(ui::tv_Content, "a")).at(2), "");
  EXPECT_TRUE(selected().empty());
  EXPECT_EQ(selection_buttons(), (std::vector<std::string>{"disabled", "disabled", "disabled"}));
  EXPECT_FALSE(fixtures::ui_state().run.window_busy);
  EXPECT_EQ(state(ui::Button_DB_ScanAll), "normal");
}

TEST_F(ScanTabTest, BusyStateSwitchesTheListedControlsAndTabs) {
  testrec::mark(fixtures::conn(), "/m/a/");
  ui::DBMark_reload(fixtures::ui_state());
  // Entered directly, without a run, so the busy state can be inspected for as long as the test
  // likes.
  ui::Fn_Scaning_Disable(fixtures::ui_state());
  EXPECT_TRUE(fixtures::ui_state().run.window_busy);
  // The stop button works the other way round from the rest: usable only while busy.
  EXPECT_EQ(state(ui::Button_DB_StopScan), "normal");
  for (const auto* w : {&ui::Button_DB_ScanAll, &ui::Button_DB_Scan, &ui::Button_ED_ScanAll, &ui::Button_ED_Scan,
                        &ui::Button_DB_Cancel, &ui::Button_Conf_Filesize, &ui::button_Conf_DBV,
                        &ui::button_Conf_DBReset, &ui::wg_cbx_core,
                        &ui::wg_cbx_Readers})
    EXPECT_EQ(state(*w), "disabled") << *w;
  for (const auto* w : {&ui::Button_DB_ScanAll, &ui::Button_DB_Scan, &ui::Button_ED_ScanAll, &ui::Button_ED_Scan})
    EXPECT_EQ(tk::cget(*w, "-text"), "扫描中...");
  // Tabs are addressed by index, counted from 0. The other three stay open during a run.
  for (int t : {0, 1, 3, 4}) EXPECT_EQ(tk::call({ui::MainNoteBook, "tab", t, "-state"}), "disabled") << t;
  for (int t : {2, 5, 6}) EXPECT_EQ(tk::call({ui::MainNoteBook, "tab", t, "-state"}), "normal") << t;

  // Selecting during the busy state changes the list, not the buttons.
  gui::click(ui::tv_DB, row_of("/m/a/"));
  EXPECT_EQ(selected(), (std::vector<std::string>{"/m/a/"}));
  EXPECT_EQ(selection_buttons(), (std::vector<std::string>{"disabled", "disabled", "disabled"}));

  ui::Fn_Scanned_Enable(fixtures::ui_state());
  EXPECT_FALSE(fixtures::ui_state().run.window_busy);
  EXPECT_EQ(state(ui::Button_DB_StopScan), "disabled");
  for (const auto* w : {&ui::Button_DB_ScanAll, &ui::Button_DB_Scan, &ui::Button_ED_ScanAll, &ui::Button_ED_Scan,
                        &ui::Button_DB_Cancel, &ui::Button_Conf_Filesize, &ui::button_Conf_DBV,
                        &ui::button_Conf_DBReset})
    EXPECT_EQ(state(*w), "normal") << *w;
  // The two drop-down lists must come back as readonly: with normal, a user could type any text
  // into them.
  EXPECT_EQ(state(ui::wg_cbx_core), "readonly");
  EXPECT_EQ(state(ui::wg_cbx_Readers), "readonly");
  EXPECT_EQ(tk::cget(ui::Button_ED_Scan, "-text"), "扫描所选");
  EXPECT_EQ(tk::cget(ui::Button_ED_ScanAll, "-text"), "扫描全部");
  for (int t : {0, 1, 3, 4}) EXPECT_EQ(tk::call({ui::MainNoteBook, "tab", t, "-state"}), "normal") << t;
}

// The busy state of one run ends however the run ends; only a run left
// without end() loses its stop flag and status prefix.
TEST_F(ScanTabTest, BusyScopeEndsIdleWhateverWayTheRunEnds) {
  enum class Exit { End, Throw, Return, EndTwiceInsideOuter };
  struct Case {
    Exit exit;
    bool cleared;  // stop flag and prefix dropped by the scope
  };
  for (const Case& c : {Case{Exit::End, false}, Case{Exit::Throw, true}, Case{Exit::Return, true},
                        Case{Exit::EndTwiceInsideOuter, false}}) {
    SCOPED_TRACE(static_cast<int>(c.exit));
    // The cases that call end() leave the flag and the prefix set, so each round has to start from
    // a clean pair.
    fixtures::ui_state().run.int_ScanStop.store(0);
    fixtures::ui_state().run.status_msg.clear();
    auto run = [&] {
      ui::BusyScope busy(fixtures::ui_state());
      EXPECT_TRUE(fixtures::ui_state().run.window_busy);
      EXPECT_EQ(state(ui::Button_DB_Scan), "disabled");
      // Stands for a stop request and a status prefix that a run leaves behind, so that the scope
      // has something to drop or keep.
      fixtures::ui_state().run.int_ScanStop.store(1);
      fixtures::ui_state().run.status_msg = "扫描 1/4 ";
      // Unwinding destroys the scope without end(), the same way out as the early return below.
      if (c.exit == Exit::Throw) throw std::runtime_error("run failed");
      if (c.exit == Exit::Return) return;
      busy.end();
      // The second end() must do nothing. If it counted again, the depth would go 2, 1, 0 and the
      // window would turn idle while the outer run still goes on.
      if (c.exit == Exit::EndTwiceInsideOuter) busy.end();
    };
    if (c.exit == Exit::EndTwiceInsideOuter) {
      ui::BusyScope outer(fixtures::ui_state());
      run();
      // The inner run's ends leave the outer one's busy state alone.
      EXPECT_TRUE(fixtures::ui_state().run.window_busy);
      EXPECT_EQ(state(ui::Button_DB_Scan), "disabled");
      // Only this end brings the depth to 0 and the window back to idle.
      outer.end();
    } else if (c.exit == Exit::Throw) {
      EXPECT_THROW(run(), std::runtime_error);
    } else {
      run();
    }
    EXPECT_FALSE(fixtures::ui_state().run.window_busy);
    EXPECT_EQ(fixtures::ui_state().run.busy_depth, 0);
    // No row is selected in this test, yet normal is expected: leaving the busy state enables the
    // button by itself.
    EXPECT_EQ(state(ui::Button_DB_Scan), "normal");
    EXPECT_EQ(state(ui::Button_DB_StopScan), "disabled");
    EXPECT_EQ(tk::call({ui::MainNoteBook, "tab", 1, "-state"}), "normal");
    // After end() the flag keeps its 1, so the caller can still see that a stop was asked for;
    // otherwise the scope resets it to 0.
    EXPECT_EQ(fixtures::ui_state().run.int_ScanStop.load(), c.cleared ? 0 : 1);
    EXPECT_EQ(fixtures::ui_state().run.status_msg.empty(), c.cleared);
  }
  // The last case leaves both values set, so they are put back here.
  fixtures::ui_state().run.int_ScanStop.store(0);
  fixtures::ui_state().run.status_msg.clear();
}

TEST_F(ScanTabTest, FailingCountingLeavesTheWindowIdle) {
  testrec::add(fixtures::conn(), 1, "/m/a", 1, "g");
  testrec::add(fixtures::conn(), 1, "/m/b", 1, "g");
  catalog::Db other = catalog::open_connection(fixtures::ui_state().catalog.DB_File);
  // IMMEDIATE takes SQLite's write lock at once, so that the window's own connection cannot write.
  other.exec("BEGIN IMMEDIATE");
  // Without a timeout the locked write fails immediately instead of waiting for the other
  // connection.
  fixtures::conn().exec("PRAGMA busy_timeout = 0");
  // The error still reaches the caller; the checks below show that the window was made idle on its
  // way out.
  EXPECT_THROW(ui::Fn_DupFinder(fixtures::ui_state()), catalog::DbError);
  EXPECT_FALSE(fixtures::ui_state().run.window_busy);
  EXPECT_EQ(state(ui::Button_DB_ScanAll), "normal");
  EXPECT_EQ(state(ui::wg_cbx_core), "readonly");
  EXPECT_EQ(tk::call({ui::MainNoteBook, "tab", 1, "-state"}), "normal");
  // The cause in the window's words, not SQLite's "database is locked".
  EXPECT_EQ(ui::label_Status_BarVar.get(), "重复文件数量更新失败：数据库被其他程序锁定");
  other.exec("ROLLBACK");
}

TEST_F(ScanTabTest, FailingUnmarkKeepsTheFolderAndRestoresTheButtons) {
  testrec::mark(fixtures::conn(), "/m/a/");
  ui::DBMark_reload(fixtures::ui_state());
  gui::click(ui::tv_DB, row_of("/m/a/"));
  catalog::Db other = catalog::open_connection(fixtures::ui_state().catalog.DB_File);
  other.exec("BEGIN IMMEDIATE");
  fixtures::conn().exec("PRAGMA busy_timeout = 0");
  // Unlike the counting above, a failure here must not leave the button's command as an exception;
  // it shows up as status text.
  gui::invoke(ui::Button_DB_Cancel);
  other.exec("ROLLBACK");
  EXPECT_EQ(gui::column(ui::tv_DB, 7), (std::vector<std::string>{"/m/a/"}));
  EXPECT_EQ(state(ui::Button_Conf_Filesize), "normal");
  EXPECT_FALSE(fixtures::ui_state().run.window_busy);
  // The folder is still listed and still selected, so its buttons follow.
  EXPECT_EQ(selected(), (std::vector<std::string>{"/m/a/"}));
  EXPECT_EQ(selection_buttons(), (std::vector<std::string>{"normal", "normal", "normal"}));
  EXPECT_EQ(ui::label_Status_BarVar.get(), "取消所选目录失败：数据库被其他程序锁定");
}

TEST_F(ScanTabTest, CountingShowsProgressAndEndsIdle) {
  fixtures::conn().exec("BEGIN");
  // 1000 pairs, each with its own hash: 2000 records but 1000 distinct hashes. The progress text
  // expects 1,000, so it counts hashes, not records.
  for (int i = 0; i < 1000; ++i) {
    testrec::add(fixtures::conn(), 1, "/m/a" + std::to_string(i), 1, "h" + std::to_string(i));
    testrec::add(fixtures::conn(), 1, "/m/b" + std::to_string(i), 1, "h" + std::to_string(i));
  }
  fixtures::conn().exec("COMMIT");
  std::vector<std::string> seen;
  tk::command("record_status", [&](const auto&) { seen.push_back(ui::label_Status_BarVar.get()); });
  // A write trace fires inside each assignment, so even texts that are replaced before the window
  // is redrawn are recorded.
  tk::call({"trace", "add", "variable", ui::label_Status_BarVar.name(), "write", "record_status"});
  // The prefix a longer run would set; it must stand in front of every text of the counting.
  fixtures::ui_state().run.status_msg = "扫描 4/4 ";
  ui::Fn_DupFinder(fixtures::ui_state());
  fixtures::ui_state().run.status_msg.clear();
  EXPECT_EQ(seen, (std::vector<std::string>{"扫描 4/4 正在重置重复文件数据",
                                            "扫描 4/4 正在更新重复文件数量，1,000个文件，共1,000，已完成100% ...",
                                            "扫描 4/4 重复文件数量更新完成。"}));
  EXPECT_FALSE(fixtures::ui_state().run.window_busy);
  // a7 and b7 share hash h7, so each has a count of 2.
  EXPECT_EQ(testrec::dup_of(fixtures::conn(), "/m/a7"), 2);
}

TEST_F(ScanTabTest, SelectedRowsAreWhatTheEmptyFolderScanWalks) {
  fixtures::make_dirs(home / "picked/empty");
  fixtures::make_dirs(home / "other/empty");
  testrec::mark(fixtures::conn(), home / "picked/");
  testrec::mark(fixtures::conn(), home / "other/");
  ui::DBMark_reload(fixtures::ui_state());
  gui::click(ui::tv_DB, row_of(home / "picked/"));
  gui::invoke(ui::Button_ED_Scan);
  // other/empty is just as empty but its row is not selected. picked itself is not listed, since
  // it contains a folder.
  EXPECT_EQ(gui::column(ui::tv_ED, 1), (std::vector<std::string>{home / "picked/empty"}));
}
