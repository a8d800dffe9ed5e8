// The empty-folder scan driven from the window on temporary trees.
#include <gtest/gtest.h>

#include <algorithm>

#include "ui/window.h"
#include "ui/tab_db.h"
#include "catalog/format.h"
#include "ui/statuslog.h"
#include "ed_support.h"
#include "ui/emptydir_tab.h"
#include "fixtures/fixtures.h"
#include "platform/platform.h"
#include "ui/scan_run.h"

using namespace emptydirs;

using namespace ui;
using fixtures::make_dirs;
using fixtures::write_file;

namespace {

// Drives the empty-folder scan by pressing its real buttons on temporary trees, then reads the
// results back from the list, the count label, the status texts, the log and the shared UI state.
// A test builds its tree first, marks folders through ed_support, and installs the status recorder
// before a scan whose texts it checks. Each button press is followed by tk::update, so pending
// window events are handled before any widget is read. Marked folders are written with a trailing
// separator, found folders without one.
class EmptyDirScanTest : public fixtures::AppTest {
 protected:
  fixtures::TempDir tree;
  ed_support::StatusRecorder status;

  // The join binds tighter than the plus, so the separator lands at the very end: "A" gives
  // "<tree>/A/", the form in which marked folders are compared.
  std::string folder(const std::string& rel) { return tree / rel + "/"; }
  void scan_all() {
    tk::call({ui::Button_ED_ScanAll, "invoke"});
    tk::update();
  }
  void scan_selected(const std::vector<std::string>& paths) {
    ed_support::select_marked(paths);
    tk::call({ui::Button_ED_Scan, "invoke"});
    tk::update();
  }
  std::vector<std::string> listed_paths() {
    std::vector<std::string> out;
    for (const auto& r : rows(tv_ED)) out.push_back(r.at(1));
    return out;
  }
  // Works on a copy, so the order of the caller's list stays intact. Sibling folders come in
  // whatever order the file system lists them, hence sorted comparisons where several rows are
  // expected.
  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  // Log rows without their time: (operation, result, object).
  std::vector<std::vector<std::string>> log_rows() {
    std::vector<std::vector<std::string>> out;
    for (auto r : rows(ui::tv_Log)) out.push_back({r.at(1), r.at(2), r.at(3)});
    return out;
  }
  // The scan left the window as it found it: idle, no prefix, no stop pending.
  void expect_idle() {
    // A stop flag left at 1 would make the next scan walk nothing, so a clean end includes the
    // flag and not just the visible widgets.
    EXPECT_EQ(fixtures::ui_state().run.status_msg, "");
    EXPECT_EQ(fixtures::ui_state().run.int_ScanStop.load(), 0);
    EXPECT_FALSE(fixtures::ui_state().run.window_busy);
    EXPECT_EQ(tk::call({ui::MainNoteBook, "tab", 4, "-state"}), "normal");
  }
  // The elapsed time differs on every run, so only the text before it and the closing "秒。" are
  // compared. Those two characters take 3 bytes each in UTF-8, hence 6; the head is longer than
  // that, so the substr cannot start out of range once the first test has passed.
  static bool finished_text(const std::string& text, const std::string& name) {
    const std::string head = "空目录扫描 " + name + " ->已完成。 耗时 ";
    return text.rfind(head, 0) == 0 && text.size() > head.size() && text.substr(text.size() - 6) == "秒。";
  }
};

TEST_F(EmptyDirScanTest, ScanAllListsTheEmptyFoldersOfEveryMarkedFolder) {
  make_dirs(tree / "A/x");
  make_dirs(tree / "A/y");
  write_file(tree / "A/y/f.txt", "x");
  make_dirs(tree / "A/z/w");
  make_dirs(tree / "B");
  // A fixed time makes the text of B's row predictable; nothing may be created in B after this, as
  // that would change its modification time.
  fixtures::set_mtime(tree / "B", 1700000000);
  ed_support::mark_folders({folder("A"), folder("B")});
  status.install();
  scan_all();

  // A/y holds a file and A/z holds w, so neither is listed. B is a marked folder that is itself
  // empty, and is listed without its separator.
  EXPECT_EQ(sorted(listed_paths()), sorted({tree / "A/x", tree / "A/z/w", tree / "B"}));
  EXPECT_EQ(var("label_ED_CountVar"), "3 项");
  EXPECT_EQ(fixtures::ui_state().empty_dirs.int_global_ED_counter, 3);
  for (const auto& r : rows(tv_ED)) {
    if (r[1] == tree / "B") {
      EXPECT_EQ(r[0], minute_text(1700000000));
    }
  }
  // Rows follow the order of the marked-folder list.
  auto marked = ed_support::marked_rows();
  ASSERT_EQ(marked.size(), 2u);
  const std::string& first = marked[0];
  auto listed = listed_paths();
  // The added "/" lets a marked folder listed as empty match its own entry. With B first, the rows
  // B, A/x, A/z/w put first_end at A/x, and the check below then proves that no row of B follows.
  auto first_end = std::find_if(listed.begin(), listed.end(),
                                [&](const std::string& p) { return !platform::path_has_prefix(p + "/", first); });
  EXPECT_TRUE(std::all_of(first_end, listed.end(), [&](const std::string& p) {
    return !platform::path_has_prefix(p + "/", first);
  }));
  // The closing text names the last folder of the list.
  ASSERT_FALSE(status.texts.empty());
  EXPECT_TRUE(finished_text(status.texts.back(), platform::base_name(marked[1]))) << status.texts.back();
  // B adds nothing, since a marked folder is not counted as an entry itself.
  EXPECT_EQ(fixtures::ui_state().empty_dirs.int_ed_scan_counter, 5);  // A: x, y, f.txt, z, w
  expect_idle();
}

TEST_F(EmptyDirScanTest, ScanSelectedWalksOnlyTheSelectedFolders) {
  make_dirs(tree / "A/x");
  make_dirs(tree / "B/y");
  ed_support::mark_folders({folder("A"), folder("B")});
  status.install();
  scan_selected({folder("B")});
  EXPECT_EQ(listed_paths(), std::vector<std::string>{tree / "B/y"});
  ASSERT_FALSE(status.texts.empty());
  EXPECT_TRUE(finished_text(status.texts.back(), "B")) << status.texts.back();
  expect_idle();
}

TEST_F(EmptyDirScanTest, ScanThatFindsNothingKeepsThePreviousRows) {
  make_dirs(tree / "A/x");
  ed_support::mark_folders({folder("A")});
  scan_all();
  ASSERT_EQ(listed_paths(), std::vector<std::string>{tree / "A/x"});
  // Fills the only empty folder, so the second scan has no result.
  write_file(tree / "A/x/now_full", "x");
  status.install();
  scan_all();
  // The result list is emptied while the rows stay, so the two can differ after a scan; the count
  // label goes with the rows.
  EXPECT_TRUE(fixtures::ui_state().empty_dirs.lst_EmptyDir.empty());
  EXPECT_EQ(listed_paths(), std::vector<std::string>{tree / "A/x"});
  EXPECT_EQ(var("label_ED_CountVar"), "1 项");
  ASSERT_FALSE(status.texts.empty());
  EXPECT_TRUE(finished_text(status.texts.back(), "A")) << status.texts.back();
}

TEST_F(EmptyDirScanTest, MissingOrUnlistableFoldersAreLoggedAndTheScanGoesOn) {
  make_dirs(tree / "A/x");
  make_dirs(tree / "A/chain");
  std::string unlistable = ed_support::make_unlistable_folder(tree / "A/chain");
  // "Z" comes first in the list (unscanned folders are listed path descending).
  ed_support::mark_folders({folder("A"), folder("Z_gone")});
  scan_all();
  // Taken down right after the scan; the checks below need only the log and the widgets.
  ed_support::remove_chain(tree / "A/chain");
  auto log = log_rows();
  EXPECT_NE(std::find(log.begin(), log.end(), std::vector<std::string>{"扫描空目录", "失败", tree / "Z_gone"}),
            log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), std::vector<std::string>{"扫描空目录", "失败", unlistable}), log.end());
  // The end does not read as a whole success.
  const std::string told = "空目录扫描 A ->已完成，但有2个目录无法读取，详见“操作记录”标签页。 耗时 ";
  // The two are Z_gone and the unlistable folder. A is named because it comes last in the list.
  EXPECT_EQ(var("label_Status_BarVar").rfind(told, 0), 0u) << var("label_Status_BarVar");
  // Nothing on the chain is listed: a folder that could not be read does not count as empty, nor
  // does one that holds it.
  EXPECT_EQ(listed_paths(), std::vector<std::string>{tree / "A/x"});
  expect_idle();
}

TEST_F(EmptyDirScanTest, ProgressTextsAndAStopThatSkipsTheRemainingFolders) {
  // More than 1,000 entries, so a progress text arrives in the middle of Z.
  for (int i = 0; i < 1500; ++i) make_dirs(tree / ("Z/" + std::to_string(i)));
  make_dirs(tree / "B/e");
  make_dirs(tree / "A/e");
  ed_support::mark_folders({folder("Z"), folder("B"), folder("A")});
  // Z has to be walked first, or no folders would be left to skip when the stop comes.
  ASSERT_EQ(ed_support::marked_rows().front(), folder("Z"));
  std::vector<std::string> busy_seen;
  status.on_text = [&](const std::string& text) {
    if (text.find("已扫描 1,000个目录") == std::string::npos) return;
    // Read before the stop is pressed, so the values show a scan still running.
    busy_seen = {var("Button_DB_Scan_Var"), var("Button_DB_ScanAll_Var"),
                 tk::call({ui::MainNoteBook, "tab", 4, "-state"}), state(ui::Button_ED_ScanAll),
                 state(ui::Button_DB_StopScan)};
    // A click on the stop button is handled inside the status update.
    tk::call({ui::Button_DB_StopScan, "invoke"});
  };
  status.install();
  scan_all();
  // While walking, the window was busy: both scans' buttons and the tab closed.
  EXPECT_EQ(busy_seen, (std::vector<std::string>{"扫描中...", "扫描中...", "disabled", "disabled", "normal"}));
  EXPECT_EQ(var("Button_DB_ScanAll_Var"), "扫描全部");
  EXPECT_EQ(state(ui::Button_DB_StopScan), "disabled");

  EXPECT_NE(std::find(status.texts.begin(), status.texts.end(), "空目录扫描 Z ->，已扫描 1,000个目录 ..."),
            status.texts.end());
  // Guards the size() - 2 below, which is unsigned and would wrap around with fewer texts.
  ASSERT_GE(status.texts.size(), 2u);
  // A stopped scan still sends the timed closing text, naming the last folder of the list although
  // it was skipped; the cancel text follows it.
  EXPECT_TRUE(finished_text(status.texts[status.texts.size() - 2], "A")) << status.texts[status.texts.size() - 2];
  EXPECT_EQ(status.texts.back(), "空目录扫描 A ->扫描已取消。");
  // What was found before the stop is listed; nothing of the skipped folders.
  EXPECT_EQ(var("label_ED_CountVar"), "1,000 项");
  for (const auto& p : listed_paths()) EXPECT_TRUE(platform::path_has_prefix(p, folder("Z"))) << p;
  expect_idle();
}

TEST_F(EmptyDirScanTest, StopFlagAlreadySetWalksNothingAndIsCleared) {
  make_dirs(tree / "A/e");
  ed_support::mark_folders({folder("A")});
  // Set before the scan starts: the scan obeys a flag it finds instead of resetting it first, and
  // clears it at the end.
  fixtures::ui_state().run.int_ScanStop.store(1);
  status.install();
  scan_all();
  EXPECT_TRUE(listed_paths().empty());
  EXPECT_EQ(fixtures::ui_state().empty_dirs.int_ed_scan_counter, 0);
  ASSERT_FALSE(status.texts.empty());
  EXPECT_EQ(status.texts.back(), "空目录扫描 A ->扫描已取消。");
  expect_idle();
}

TEST_F(EmptyDirScanTest, AfterScanAllTheSelectionIsTheUsersAgain) {
  make_dirs(tree / "A/x");
  make_dirs(tree / "B/y");
  ed_support::mark_folders({folder("A"), folder("B")});
  ed_support::select_marked({folder("B")});
  // Makes sure the selection was in place beforehand, so that the same check after the scan shows
  // it was kept although A was scanned too.
  ASSERT_EQ(fixtures::ui_state().scan_list.lst_ScanSelectedPaths, std::vector<std::string>{folder("B")});
  scan_all();
  EXPECT_EQ(sorted(listed_paths()), sorted({tree / "A/x", tree / "B/y"}));
  EXPECT_EQ(fixtures::ui_state().scan_list.lst_ScanSelectedPaths, std::vector<std::string>{folder("B")});
  EXPECT_EQ(state(ui::Button_ED_Scan), "normal");
  EXPECT_EQ(state(ui::Button_DB_Cancel), "normal");
}

TEST_F(EmptyDirScanTest, ScanAllWithoutMarkedFoldersDoesNothing) {
  ed_support::mark_folders({});
  // A leftover path must be neither scanned nor kept when the marked list is empty.
  fixtures::ui_state().scan_list.lst_ScanSelectedPaths = {"/left/over/"};
  status.install();
  scan_all();
  EXPECT_TRUE(fixtures::ui_state().scan_list.lst_ScanSelectedPaths.empty());
  EXPECT_TRUE(status.texts.empty());
  EXPECT_EQ(var("label_ED_CountVar"), "0 项");
}

TEST_F(EmptyDirScanTest, AwkwardNamesSurviveTheListAndTheRemoval) {
  // "bad\xff" is split from "byte" because a hex escape takes every hex digit after it, and "b" is
  // one. The byte 0xff is not valid UTF-8, so the shown name differs from the one on disk.
  const std::vector<std::string> names = {"with space", "brace{x}[y]$z", "new\nline", "back\\slash", "per%cent",
                                          "-dash",      "中文 目录",     "bad\xff" "byte", "quote\"'",  "semi;colon"};
  for (const auto& n : names) make_dirs(tree / ("M/" + n));
  ed_support::mark_folders({folder("M")});
  scan_all();
  std::vector<std::string> expected, shown;
  for (const auto& n : names) expected.push_back(tree / ("M/" + n));
  // Shown legibly; removed by the exact bytes.
  for (const auto& p : expected) shown.push_back(catalog::legible(p));
  ASSERT_EQ(sorted(listed_paths()), sorted(shown));
  tk::call({Btn_ED_SelectAll, "invoke"});
  tk::update();
  tk::call({Btn_ED_Delete, "invoke"});
  tk::update();
  // Checked before boxes[1], the message with the totals, is read.
  ASSERT_EQ(boxes.boxes.size(), 2u);
  // The 10 is the number of names above and changes with them.
  EXPECT_EQ(boxes.boxes[1].message, "成功：10；失败：0。");
  for (const auto& p : expected) EXPECT_FALSE(platform::exists(p)) << p;
  // M is empty by now but stays, as it had content when scanned and so was never listed.
  EXPECT_TRUE(platform::is_folder(tree / "M"));
  EXPECT_TRUE(listed_paths().empty());
  EXPECT_EQ(var("label_ED_CountVar"), "0 项");
}

TEST_F(EmptyDirScanTest, FolderNameOfTheStatusPrefix) {
  EXPECT_EQ(scan_prefix("/data/Photos/"), "空目录扫描 Photos ->");
  // The root has no last name, so the spaces on either side of it meet.
  EXPECT_EQ(scan_prefix("/"), "空目录扫描  ->");
}

}  // namespace
