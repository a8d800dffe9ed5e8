// The empty-folder tab in the real window: layout, selection buttons, removal.
#include <gtest/gtest.h>

#include <ctime>

#include "ui/tab_emptydir.h"
#include "catalog/catalog.h"
#include "catalog/format.h"
#include "ui/statuslog.h"
#include "ui/emptydir_tab.h"
#include "fixtures/fixtures.h"
#include "fixtures/layout.h"
#include "platform/folder_listing.h"
#include "platform/platform.h"

using namespace emptydirs;

using namespace ui;
using fixtures::make_dirs;
using fixtures::write_file;

namespace {

// Fills the empty-folder list with real folders below a temporary tree, then presses the tab's
// buttons and compares the rows, the selection kept in the shared state, the message boxes, the
// log and the folders on disk. The usual path is fill(), select(), press(); the last two run Tk's
// events, because the stored selection and the dependent buttons are updated by an event handler.
// Rows show text while the shared state holds real paths, and the tests check both. Some tests
// change the disk between filling and pressing, so that the list is out of date when the button
// acts.
class EmptyDirTabTest : public fixtures::AppTest {
 protected:
  // gtest builds a new fixture object for each test, so each test gets a tree of its own.
  fixtures::TempDir tree;

  // Removal acts only under marked folders: `tree` is one.
  void SetUp() override {
    AppTest::SetUp();
    catalog::Stmt st = fixtures::conn().prepare("insert into target_path (pathname) values (?) ;");
    // Marked folders are stored with a trailing separator, so the tree's path needs one too.
    // SQLite counts parameters from 1.
    st.bind(1, platform::with_separator(tree.path()));
    st.run();
    fixtures::conn().commit();
  }

  // Fills the list with fresh empty folders named as given.
  std::vector<std::string> fill(const std::vector<std::string>& names) {
    // The returned paths are in row order, so paths[i] belongs to items()[i]. The time is a fixed
    // value, not read from the folder.
    std::vector<EmptyDir> list;
    std::vector<std::string> paths;
    for (const auto& n : names) {
      make_dirs(tree / n);
      paths.push_back(tree / n);
      list.push_back({tree / n, 1700000000});
    }
    // The list is replaced, not extended: a second fill() leaves only its own rows.
    Fn_ED_InsertList(fixtures::ui_state(), list);
    return paths;
  }
  std::vector<std::string> items() { return tk::tv_children(tv_ED); }
  void select(const std::vector<std::string>& items_to_select) {
    // Word passes all ids as one list argument, which is the form selection set expects.
    tk::call({tv_ED, "selection", "set", tk::Word(items_to_select)});
    // Lets the selection event be handled; before that the stored selection and the buttons still
    // show the old state.
    tk::update();
  }
  std::vector<std::string> selected_paths() {
    std::vector<std::string> out;
    // Value 1 is the path as displayed. For names that are not valid UTF-8 it differs from the
    // path on disk, which only lst_EDSelected holds.
    for (const auto& i : tk::tv_selection(tv_ED)) out.push_back(tk::tv_values(tv_ED, i).at(1));
    return out;
  }
  std::vector<std::string> listed_paths() {
    std::vector<std::string> out;
    for (const auto& r : rows(tv_ED)) out.push_back(r.at(1));
    return out;
  }
  void press(const std::string& button) {
    // Tk ignores invoke on a disabled button, so a press that should act needs its button enabled
    // first.
    tk::call({button, "invoke"});
    tk::update();
  }
  // The three buttons that follow the selection.
  std::vector<std::string> dependent_states() {
    return {state(Btn_ED_OpenDir), state(Btn_ED_SelectNone), state(Btn_ED_Delete)};
  }
  const std::vector<std::string> all_disabled{"disabled", "disabled", "disabled"};
  const std::vector<std::string> all_normal{"normal", "normal", "normal"};
  // Joins both coordinates into one text such as 10,33, so one comparison covers x and y.
  std::string place_of(const std::string& w) {
    auto info = fixtures::place_info(w);
    return info["-x"] + "," + info["-y"];
  }
};

TEST_F(EmptyDirTabTest, FreshTabShowsAnEmptyListAndOnlyTheTwoSelectionButtons) {
  EXPECT_EQ(var("label_ED_CountVar"), "0 项");
  EXPECT_EQ(tk::cget(ui::label_ED, "-text"), "目录数量：");
  EXPECT_EQ(place_of(ui::label_ED), "10,10");
  EXPECT_EQ(place_of(ui::label_ED_Count), "88,12");
  const std::vector<std::pair<std::string, std::string>> buttons = {
      {Btn_ED_OpenDir, "625,5"}, {Btn_ED_SelectAll, "745,5"}, {Btn_ED_SelectToggle, "795,5"},
      {Btn_ED_SelectNone, "845,5"}, {Btn_ED_Delete, "905,5"}};
  for (const auto& [b, xy] : buttons) EXPECT_EQ(place_of(b), xy) << b;
  EXPECT_EQ(tk::cget(Btn_ED_Delete, "-text"), "删除所选");
  EXPECT_EQ(tk::cget(Btn_ED_Delete, "-width"), "8");
  EXPECT_EQ(tk::cget(Btn_ED_SelectAll, "-width"), "5");
  EXPECT_EQ(place_of(frame_ED), "10,33");
  EXPECT_EQ(tk::call({tv_ED, "heading", "c1", "-text"}), "目录修改时间");
  EXPECT_EQ(tk::call({tv_ED, "column", "c2", "-width"}), "800");
  EXPECT_EQ(tk::cget(tv_ED, "-selectmode"), "extended");
  EXPECT_EQ(state(Btn_ED_SelectAll), "normal");
  EXPECT_EQ(state(Btn_ED_SelectToggle), "normal");
  EXPECT_EQ(dependent_states(), all_disabled);
  // With no rows, select-all and toggle must end with nothing selected, and the dependent buttons
  // must stay disabled.
  press(Btn_ED_SelectAll);
  press(Btn_ED_SelectToggle);
  EXPECT_TRUE(tk::tv_selection(tv_ED).empty());
  EXPECT_EQ(dependent_states(), all_disabled);
}

TEST_F(EmptyDirTabTest, SelectionButtonsAndTheButtonsThatFollowTheSelection) {
  auto paths = fill({"a", "b", "c"});
  EXPECT_EQ(var("label_ED_CountVar"), "3 项");
  auto it = items();
  select({it[0]});
  EXPECT_EQ(dependent_states(), all_normal);
  EXPECT_EQ(fixtures::ui_state().empty_dirs.lst_EDSelected, std::vector<std::string>{paths[0]});
  // Only the first of three rows was selected, so the toggle leaves the other two.
  press(Btn_ED_SelectToggle);
  EXPECT_EQ(selected_paths(), (std::vector<std::string>{paths[1], paths[2]}));
  EXPECT_EQ(fixtures::ui_state().empty_dirs.lst_EDSelected, (std::vector<std::string>{paths[1], paths[2]}));
  press(Btn_ED_SelectNone);
  EXPECT_TRUE(fixtures::ui_state().empty_dirs.lst_EDSelected.empty());
  EXPECT_EQ(dependent_states(), all_disabled);
  press(Btn_ED_SelectAll);
  EXPECT_EQ(fixtures::ui_state().empty_dirs.lst_EDSelected, paths);
  EXPECT_EQ(dependent_states(), all_normal);
  // Taking the last selected row out of the selection disables the three again.
  tk::call({tv_ED, "selection", "remove", tk::Word(it)});
  tk::update();
  EXPECT_EQ(dependent_states(), all_disabled);
}

TEST_F(EmptyDirTabTest, CtrlClickAddsARowToTheSelection) {
  fill({"a", "b", "c"});
  // The tab has to be in front: Tk gives no box for a row that is not on screen, and a click needs
  // coordinates.
  tk::call({ui::MainNoteBook, "select", ui::EmptyDirTab});
  tk::update();
  auto it = items();
  // The window maps asynchronously, and on a busy display it may be drawn
  // more than once: a row has no box until it is drawn, so wait for each.
  auto box_of = [&](const std::string& item) {
    std::vector<std::string> box;
    tk::call({tv_ED, "see", item});
    auto lands_on_item = [&] {
      if (tk::call({"winfo", "viewable", tv_ED}) != "1") return false;
      // bbox returns x, y, width and height, or an empty list while the row is not visible; hence
      // the test for four values.
      box = tk::call_list({tv_ED, "bbox", item, "c2"});
      if (box.size() != 4) return false;
      // A point 10 pixels into the path column at half the row's height. A box of 170 20 800 20
      // would give 180,30.
      int x = std::stoi(box[0]) + 10, y = std::stoi(box[1]) + std::stoi(box[3]) / 2;
      // Asks Tk which row lies at that point, so that a box from an outdated layout is not
      // accepted.
      return tk::call({tv_ED, "identify", "item", x, y}) == item;
    };
    // At most 1500 rounds with a pause of 10 ms, so at least 15 seconds pass before it gives up.
    // Each round runs events and scrolls the row into view again.
    for (int i = 0; i < 1500 && !lands_on_item(); ++i) {
      tk::call({"after", 10});
      tk::update();
      tk::call({tv_ED, "see", item});
    }
    return box;
  };
  long long clock_ms = 1000000;
  auto click = [&](const std::string& item, const std::string& event) {
    auto box = box_of(item);
    // Inside a lambda this leaves only the click, not the test; the selection checks after it
    // would then fail as well.
    ASSERT_EQ(box.size(), 4u);
    int x = std::stoi(box[0]) + 10, y = std::stoi(box[1]) + std::stoi(box[3]) / 2;
    // Event times seconds apart: Tk must not take two clicks for a double-click.
    clock_ms += 5000;
    // The first click is sent at 1005000 and released 5 ms later; Tk goes by these times, not by
    // the real clock.
    tk::call({"event", "generate", tv_ED, event, "-x", x, "-y", y, "-time", clock_ms});
    tk::call({"event", "generate", tv_ED, "<ButtonRelease-1>", "-x", x, "-y", y, "-time", clock_ms + 5});
    tk::update();
  };
  // The first row is chosen by the program: on a busy shared display the very
  // first press into a freshly mapped list is not reliably delivered.
  select({it[0]});
  EXPECT_EQ(tk::tv_selection(tv_ED), std::vector<std::string>{it[0]});
  click(it[2], "<Control-Button-1>");
  // A plain click would have replaced the first row; with Control held both remain.
  EXPECT_EQ(tk::tv_selection(tv_ED), (std::vector<std::string>{it[0], it[2]}));
  EXPECT_EQ(fixtures::ui_state().empty_dirs.lst_EDSelected.size(), 2u);
}

TEST_F(EmptyDirTabTest, TimeTextDropsTheSeconds) {
  std::tm tm{};
  tm.tm_year = 2023 - 1900;
  // Months count from 0, so 4 is May, and years count from 1900.
  tm.tm_mon = 4;
  tm.tm_mday = 6;
  tm.tm_hour = 9;
  tm.tm_min = 5;
  tm.tm_sec = 59;
  // Lets mktime work out whether daylight saving time applies, so the test gives the same hour in
  // any time zone.
  tm.tm_isdst = -1;
  // 59.9 seconds past 09:05: rounding would show 09:06, while cutting off keeps 09:05.
  double t = static_cast<double>(std::mktime(&tm)) + 0.9;
  EXPECT_EQ(minute_text(t), "2023-05-06 09:05");
  Fn_ED_InsertList(fixtures::ui_state(), {{"/x/y", t}});
  EXPECT_EQ(rows(tv_ED), (std::vector<std::vector<std::string>>{{"2023-05-06 09:05", "/x/y"}}));
}

TEST_F(EmptyDirTabTest, RefillingReplacesRowsAndDropsTheSelection) {
  auto first = fill({"a", "b"});
  select(items());
  // The old rows were both selected, and neither may survive in the stored selection.
  auto second = fill({"c"});
  EXPECT_EQ(listed_paths(), second);
  EXPECT_EQ(var("label_ED_CountVar"), "1 项");
  EXPECT_TRUE(fixtures::ui_state().empty_dirs.lst_EDSelected.empty());
  EXPECT_EQ(dependent_states(), all_disabled);
}

TEST_F(EmptyDirTabTest, RemovalSkipsAFolderThatGainedAFileSinceTheScan) {
  auto paths = fill({"a", "b", "c", "keep"});
  write_file(tree / "b/new.txt", "content");
  auto it = items();
  select({it[0], it[1], it[2]});
  // The counter's rise gives the entries made by this press, whatever was logged before.
  int64_t log_before = fixtures::ui_state().log.Log_Counter;
  press(Btn_ED_Delete);

  // First the question, then the result. No answer was queued, and the question then counts as
  // yes.
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].kind, "askyesno");
  EXPECT_EQ(boxes.boxes[0].title, "空目录删除确认");
  // Three selected rows, not the four listed.
  EXPECT_EQ(boxes.boxes[0].message, "删除3个空目录？");
  EXPECT_EQ(boxes.boxes[1].kind, "showinfo");
  EXPECT_EQ(boxes.boxes[1].title, "空目录删除处理结果");
  EXPECT_EQ(boxes.boxes[1].message, "成功：2；失败：1。");

  EXPECT_FALSE(platform::exists(paths[0]));
  EXPECT_FALSE(platform::exists(paths[2]));
  EXPECT_TRUE(platform::exists(tree / "b/new.txt"));
  EXPECT_TRUE(platform::exists(paths[3]));

  // Newest on top: the two successes (last folder first) above the failure.
  auto log = rows(ui::tv_Log);
  // Must hold before the first three log rows are read by index. The time cell is compared with
  // itself below, since its value cannot be known.
  ASSERT_EQ(fixtures::ui_state().log.Log_Counter - log_before, 3);
  EXPECT_EQ(log[0], (std::vector<std::string>{log[0][0], "空目录删除", "完成", paths[2]}));
  EXPECT_EQ(log[1], (std::vector<std::string>{log[1][0], "空目录删除", "完成", paths[0]}));
  // b lies between a and c in the list, yet its entry is the oldest: failures are logged before
  // successes.
  EXPECT_EQ(log[2], (std::vector<std::string>{log[2][0], "空目录删除", "失败（目录不为空）", paths[1]}));

  // The row of the folder that could not be removed stays, next to the one never selected.
  EXPECT_EQ(listed_paths(), (std::vector<std::string>{paths[1], paths[3]}));
  EXPECT_EQ(var("label_ED_CountVar"), "2 项");
  EXPECT_EQ(fixtures::ui_state().empty_dirs.int_global_ED_counter, 2);
  // The failed folder also stays selected, so the dependent buttons remain usable.
  EXPECT_EQ(selected_paths(), std::vector<std::string>{paths[1]});
  EXPECT_EQ(fixtures::ui_state().empty_dirs.lst_EDSelected, std::vector<std::string>{paths[1]});
  EXPECT_EQ(dependent_states(), all_normal);
}

TEST_F(EmptyDirTabTest, AnsweringNoChangesNothing) {
  auto paths = fill({"a", "b"});
  select(items());
  // The queued answer is given to the next question box; without it the removal would go ahead.
  boxes.answers.push_back("no");
  int64_t log_before = fixtures::ui_state().log.Log_Counter;
  press(Btn_ED_Delete);
  // Only the question appears; after a no there is no result box.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].message, "删除2个空目录？");
  EXPECT_TRUE(platform::exists(paths[0]));
  EXPECT_TRUE(platform::exists(paths[1]));
  EXPECT_EQ(fixtures::ui_state().log.Log_Counter, log_before);
  EXPECT_EQ(listed_paths(), paths);
  EXPECT_EQ(fixtures::ui_state().empty_dirs.lst_EDSelected, paths);
}

TEST_F(EmptyDirTabTest, WhenEveryRemovalFailsTheListStaysAsItWas) {
  auto paths = fill({"gone", "full"});
  // Removed behind the list's back: its row stays and can still be selected.
  platform::remove_empty_folder(paths[0]);
  write_file(tree / "full/f", "x");
  make_dirs(tree / "full/sub");
  select(items());
  press(Btn_ED_Delete);
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].message, "成功：0；失败：2。");
  auto log = rows(ui::tv_Log);
  ASSERT_GE(log.size(), 2u);
  // Each failure says why, in the window's words.
  EXPECT_EQ(log[0][2], "失败（目录不为空）");
  EXPECT_EQ(log[0][3], paths[1]);
  EXPECT_EQ(log[1][2], "失败（文件或目录不存在）");
  EXPECT_EQ(log[1][3], paths[0]);
  // Nothing inside a folder that is not empty is touched.
  EXPECT_TRUE(platform::exists(tree / "full/f"));
  EXPECT_TRUE(platform::exists(tree / "full/sub"));
  EXPECT_EQ(listed_paths(), paths);
  EXPECT_EQ(var("label_ED_CountVar"), "2 项");
  EXPECT_EQ(fixtures::ui_state().empty_dirs.lst_EDSelected, paths);
}

TEST_F(EmptyDirTabTest, AFolderListedTwiceIsRemovedOnceAndLeavesBothRows) {
  make_dirs(tree / "n/e");
  make_dirs(tree / "other");
  // Handed over directly, because fill() would give the rows in pairs of name and folder, and here
  // the same path is wanted twice.
  Fn_ED_InsertList(fixtures::ui_state(), {{tree / "n/e", 0}, {tree / "n/e", 0}, {tree / "other", 0}});
  auto it = items();
  select({it[0], it[1]});
  press(Btn_ED_Delete);
  ASSERT_EQ(boxes.boxes.size(), 2u);
  // The question counts selected rows, so the doubled folder counts as 2.
  EXPECT_EQ(boxes.boxes[0].message, "删除2个空目录？");
  // The first attempt removes the folder and the second finds it gone, hence one success and one
  // failure.
  EXPECT_EQ(boxes.boxes[1].message, "成功：1；失败：1。");
  // Both rows go, although one attempt failed, because rows leave by their path.
  EXPECT_EQ(listed_paths(), std::vector<std::string>{tree / "other"});
  // The count goes down by the folders removed, not by the rows that left.
  EXPECT_EQ(var("label_ED_CountVar"), "2 项");
  EXPECT_TRUE(fixtures::ui_state().empty_dirs.lst_EDSelected.empty());
  EXPECT_EQ(dependent_states(), all_disabled);
}

TEST_F(EmptyDirTabTest, ALinkPutInPlaceOfAListedFolderIsNotFollowed) {
  auto paths = fill({"swapped"});
  make_dirs(tree / "target_empty");
  platform::remove_empty_folder(paths[0]);
  // The listed path now names a link to an empty folder that is not in the list. Following it
  // would remove a folder the user never chose.
  fixtures::symlink_to(tree / "target_empty", paths[0]);
  select(items());
  press(Btn_ED_Delete);
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].message, "成功：0；失败：1。");
  EXPECT_TRUE(platform::is_folder(tree / "target_empty"));
  // The link itself is left in place as well, so the removal counts as failed.
  EXPECT_TRUE(platform::exists(paths[0]));
}

TEST_F(EmptyDirTabTest, OpeningWarnsOncePerFolderThatIsGoneAndGoesOn) {
  auto paths = fill({"first", "second"});
  platform::remove_empty_folder(paths[0]);
  platform::remove_empty_folder(paths[1]);
  select(items());
  press(Btn_ED_OpenDir);
  // One warning for each missing folder: the first failure does not stop the second from being
  // tried.
  ASSERT_EQ(boxes.boxes.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(boxes.boxes[i].kind, "showwarning");
    EXPECT_EQ(boxes.boxes[i].title, "无法打开目录");
    EXPECT_EQ(boxes.boxes[i].message, "无法打开目录：\n" + paths[i] + " 。\n目录可能已经不存在，建议重新扫描。");
  }
  // Opening changes neither the list nor the selection.
  EXPECT_EQ(listed_paths(), paths);
  EXPECT_EQ(fixtures::ui_state().empty_dirs.lst_EDSelected, paths);
}

// A folder named e + byte 0xFF beside one literally named "e\xFF": both rows
// show the same legible text, and each row selects, opens and removes its own.
TEST_F(EmptyDirTabTest, NamesThatAreNotUtf8ShowLegiblyAndEachRowRemovesItsOwnFolder) {
  // 0xC3 opens a two-byte UTF-8 sequence, but the bracket after it cannot continue one. So only
  // that byte is written as an escape and the rest stays readable.
  auto paths = fill({"e\xFF", "e\\xFF", "\xC3(ok"});
  const std::string shown = catalog::legible(paths[0]);
  // The first two rows cannot be told apart by their text, so a look-up by text could hit the
  // wrong folder.
  EXPECT_EQ(listed_paths(), (std::vector<std::string>{shown, shown, tree / "\\xC3(ok"}));
  EXPECT_EQ(var("label_ED_CountVar"), "3 项");

  for (size_t i = 0; i < 3; ++i) {
    select({items()[i]});
    // The stored path is the raw one, bytes included, even though the row shows the escaped form.
    EXPECT_EQ(fixtures::ui_state().empty_dirs.lst_EDSelected, std::vector<std::string>{paths[i]}) << i;
  }
  // Opening a gone one warns with its name legible.
  platform::remove_empty_folder(paths[2]);
  // The third row is still selected from the last round of the loop.
  press(Btn_ED_OpenDir);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].message, "无法打开目录：\n" + tree / "\\xC3(ok" + " 。\n目录可能已经不存在，建议重新扫描。");
  // Put back so that its row matches the disk again for the rest of the test.
  make_dirs(paths[2]);

  select({items()[0]});
  press(Btn_ED_Delete);
  // The warning from the earlier press is still in the list of boxes, so the result is the last
  // one, not number 1.
  EXPECT_EQ(boxes.boxes.back().message, "成功：1；失败：0。");
  EXPECT_FALSE(platform::exists(paths[0]));
  // The look-alike must survive: its real name is the very text that the removed folder's row
  // displayed.
  EXPECT_TRUE(platform::is_folder(paths[1]));
  EXPECT_EQ(listed_paths(), (std::vector<std::string>{shown, tree / "\\xC3(ok"}));
  EXPECT_EQ(var("label_ED_CountVar"), "2 项");
  EXPECT_EQ(rows(ui::tv_Log).at(0).at(3), shown);
  // The row left standing is the look-alike's own.
  select({items()[0]});
  // With the first row gone, index 0 is now the folder literally named with a backslash.
  EXPECT_EQ(fixtures::ui_state().empty_dirs.lst_EDSelected, std::vector<std::string>{paths[1]});
  press(Btn_ED_Delete);
  EXPECT_FALSE(platform::exists(paths[1]));
  EXPECT_EQ(listed_paths(), (std::vector<std::string>{tree / "\\xC3(ok"}));
}

}  // namespace
