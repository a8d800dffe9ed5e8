// The folder-selection tab driven in the real window: drives, the folder list,
// the folder-content list and marking.
#include <gtest/gtest.h>

#include "ui/tab_db.h"
#include "ui/tab_main.h"
#include "ui/browse.h"
#include "catalog/catalog.h"
#include "fixtures/fixtures.h"
#include "platform/mounts.h"
#include "platform/platform.h"
#include "gui.h"
#include "records.h"

using fixtures::AppTest;

namespace {

// Reads the marks from the database and not from a widget, so a test can tell what was stored from
// what is shown. The ordering lets the result be compared with a fixed list.
std::vector<std::string> stored_marks() {
  std::vector<std::string> out;
  catalog::Stmt q = fixtures::conn().prepare("select pathname from target_path order by pathname");
  while (q.step()) out.push_back(q.col_text(0));
  return out;
}

}  // namespace

class BrowseTest : public AppTest {
 protected:
  // The tree has to exist before AppTest::SetUp, because the start lists the home folder. Anything
  // a test adds later shows up only after a reload.
  void SetUp() override {
    // The home folder the program opens with.
    fixtures::make_dirs(home / "Beta");
    fixtures::make_dirs(home / "alpha/deep");
    fixtures::write_file(home / "Zeta.txt", "12345");
    fixtures::write_file(home / "a.txt", "");
    AppTest::SetUp();
    // The rows must be on screen: gui::press asks Tk for a row's box and throws when the row is
    // not visible.
    gui::show_tab(ui::MainTab);
  }
  // Selects the content row `name` with a click.
  void select_content(const std::string& name) {
    std::string item = gui::item_named(ui::tv_Content, name);
    // A failed ASSERT leaves only this helper, so the calling test carries on without the click.
    ASSERT_FALSE(item.empty()) << name;
    gui::click(ui::tv_Content, item);
  }
  // The click comes first because the button works on the selected row and stays disabled until a
  // folder is chosen. Tk ignores invoke on a disabled button.
  void mark(const std::string& name) {
    select_content(name);
    gui::invoke(ui::Button_Content_Mark);
  }
};

TEST_F(BrowseTest, LayoutAndHomeFolderAtStart) {
  EXPECT_EQ(gui::placed_at(ui::Button_PathUp), (std::vector<int>{210, 85}));
  EXPECT_EQ(gui::placed_at(ui::Button_Content_Mark), (std::vector<int>{878, 85}));
  EXPECT_EQ(gui::placed_at(ui::frame_MainTab_Path), (std::vector<int>{10, 113}));
  EXPECT_EQ(gui::placed_at(ui::frame_MainTab_Content), (std::vector<int>{255, 113}));
  EXPECT_EQ(gui::placed_at(ui::text_Path), (std::vector<int>{100, 40}));
  EXPECT_EQ(gui::placed_at(ui::label_ContentCount), (std::vector<int>{333, 92}));
  EXPECT_EQ(gui::placed_at(ui::drive_button(0)), (std::vector<int>{95, 10}));
  EXPECT_EQ(tk::cget(ui::drive_button(0), "-text"), "/");
  // The root and the mount points of this machine's other disks.
  EXPECT_EQ(fixtures::ui_state().program.list_disk, platform::drive_mounts());
  for (size_t i = 0; i < fixtures::ui_state().program.list_disk.size(); ++i)
    EXPECT_EQ(tk::cget(ui::drive_button(i), "-text"), fixtures::ui_state().program.list_disk[i]);
  // Indexes start at 0, so the list size is the first index without a button: there is one button
  // for each entry and none beyond.
  EXPECT_FALSE(tk::exists(ui::drive_button(fixtures::ui_state().program.list_disk.size())));
  EXPECT_EQ(gui::placed_at(ui::label_Disk), (std::vector<int>{10, 10}));
  EXPECT_EQ(tk::cget(ui::label_Disk, "-text"), "存储盘符：");
  EXPECT_EQ(tk::call({ui::tv_Content, "heading", "c3", "-text"}), "分析");
  EXPECT_EQ(tk::call({ui::tv_Content, "cget", "-selectmode"}), "browse");

  // Tk ignores inserts and deletes on a disabled text widget, so code that changes the path has to
  // enable it for that moment. Reading it still works.
  EXPECT_EQ(state(ui::text_Path), "disabled");
  EXPECT_EQ(gui::text_of(ui::text_Path), home.path());
  EXPECT_EQ(state(ui::Button_Content_Mark), "disabled");
  EXPECT_EQ(var("radiobuttonDiskVar"), "");
  // No drive chosen, and none drawn half-chosen: an unset variable would put
  // every drive button in the alternate (tri-state) look.
  EXPECT_EQ(tk::call({ui::drive_button(0), "state"}), "");
  // The order ignores case: by plain bytes "Beta" would come before "alpha".
  EXPECT_EQ(gui::column(ui::wg_tv_Main_Path, 0), (std::vector<std::string>{"alpha", "Beta"}));
  EXPECT_EQ(var("labelDirCountVar"), "2 项");
  // Folders come first, then files, each group sorted without regard to case. Only files have a
  // size at this point, and an empty file shows "0 B" rather than a blank.
  EXPECT_EQ(rows(ui::tv_Content),
            (std::vector<std::vector<std::string>>{{"alpha", "目录", "", "", "", "", "", "", ""},
                                                   {"Beta", "目录", "", "", "", "", "", "", ""},
                                                   {"a.txt", "", "", "0 B", "", "", "", "", ""},
                                                   {"Zeta.txt", "", "", "5 B", "", "", "", "", ""}}));
  EXPECT_EQ(var("labelContentCountVar"), "4 项");
}

TEST_F(BrowseTest, DriveFolderRowsAndGoingUp) {
  // The drive: the root, shown without a doubled separator.
  gui::invoke(ui::drive_button(0));
  EXPECT_EQ(gui::text_of(ui::text_Path), "/");
  EXPECT_EQ(fixtures::ui_state().browser.current_path, "/");
  EXPECT_EQ(fixtures::ui_state().browser.current_contentPath, "/");
  // The real root is listed here, so the machine running the test needs a /tmp folder.
  EXPECT_FALSE(gui::item_named(ui::wg_tv_Main_Path, "tmp").empty());
  EXPECT_FALSE(gui::item_named(ui::tv_Content, "tmp").empty());

  // Up at the root stays at the root.
  gui::invoke(ui::Button_PathUp);
  EXPECT_EQ(gui::text_of(ui::text_Path), "/");

  ui::Listbox_dir_reload(fixtures::ui_state(), home.path());
  // Kept for comparison: the single click below fills the right list and must leave the left
  // list's count alone.
  std::string dircount = var("labelDirCountVar");
  // One click shows the folder on the right only.
  gui::click(ui::wg_tv_Main_Path, gui::item_named(ui::wg_tv_Main_Path, "alpha"));
  EXPECT_EQ(fixtures::ui_state().browser.current_contentPath, home / "alpha");
  EXPECT_EQ(gui::column(ui::tv_Content, 0), (std::vector<std::string>{"deep"}));
  EXPECT_EQ(gui::text_of(ui::text_Path), home.path());
  EXPECT_EQ(var("labelDirCountVar"), dircount);

  // gui::press puts seconds between separate calls, so the earlier click on this row does not join
  // these two into a triple click.
  gui::double_click(ui::wg_tv_Main_Path, gui::item_named(ui::wg_tv_Main_Path, "alpha"));
  EXPECT_EQ(fixtures::ui_state().browser.current_path, home / "alpha");
  EXPECT_EQ(gui::text_of(ui::text_Path), home / "alpha");
  EXPECT_EQ(gui::column(ui::wg_tv_Main_Path, 0), (std::vector<std::string>{"deep"}));
  EXPECT_EQ(var("labelDirCountVar"), "1 项");

  select_content("deep");
  EXPECT_EQ(state(ui::Button_Content_Mark), "normal");
  gui::invoke(ui::Button_PathUp);
  // Going up replaces the list that held the selected row, so the button must not stay enabled for
  // a folder no longer selected.
  EXPECT_EQ(state(ui::Button_Content_Mark), "disabled");
  EXPECT_EQ(fixtures::ui_state().browser.current_path, home.path());
  EXPECT_EQ(fixtures::ui_state().browser.current_contentPath, home.path());
  EXPECT_EQ(gui::text_of(ui::text_Path), home.path());
}

TEST_F(BrowseTest, MountPointsStandSideBySideAndOpenLikeADrive) {
  // Tk refuses to create a widget under a name in use, so the old buttons go before new ones are
  // added under the same indexes.
  for (size_t i = 0; i < fixtures::ui_state().program.list_disk.size(); ++i) tk::call({"destroy", ui::drive_button(i)});
  fixtures::make_dirs(home / "media/USB DISK/photos");
  fixtures::make_dirs(home / "media/USB DISK/Music");
  fixtures::write_file(home / "media/USB DISK/readme", "r");
  fixtures::make_dirs(home / "mnt/data");
  fixtures::ui_state().program.list_disk = {"/", home / "media/USB DISK", home / "mnt/data"};
  ui::radiobutton_disk_add(fixtures::ui_state().program.list_disk);
  // Tk works out widget sizes when it handles pending events. Without this, winfo width below
  // would not give the drawn width.
  tk::update();
  int right = 0;
  for (size_t i = 0; i < fixtures::ui_state().program.list_disk.size(); ++i) {
    auto at = gui::placed_at(ui::drive_button(i));
    EXPECT_EQ(at[1], 10);
    if (i == 0) {
      EXPECT_EQ(at[0], 95);
    }
    // The variable right holds the right edge of the button before. A first button at 95 that is
    // 40 wide, for example, sets it to 135, and the next may start no further left.
    EXPECT_GE(at[0], right) << "button " << i << " runs into the one before";
    right = at[0] + std::stoi(tk::call({"winfo", "width", ui::drive_button(i)}));
  }
  gui::invoke(ui::drive_button(1));
  EXPECT_EQ(var("radiobuttonDiskVar"), home / "media/USB DISK");
  EXPECT_EQ(gui::text_of(ui::text_Path), home / "media/USB DISK");
  // The left list holds folders only, so "readme" appears just in the content list below.
  EXPECT_EQ(gui::column(ui::wg_tv_Main_Path, 0), (std::vector<std::string>{"Music", "photos"}));
  EXPECT_EQ(var("labelDirCountVar"), "2 项");
  EXPECT_EQ(gui::column(ui::tv_Content, 0), (std::vector<std::string>{"Music", "photos", "readme"}));
}

TEST_F(BrowseTest, ContentRowsSetTheMarkButtonAndDoubleClickEnters) {
  select_content("Zeta.txt");
  EXPECT_EQ(state(ui::Button_Content_Mark), "disabled");
  // A file row is remembered as the selection although it cannot be marked.
  EXPECT_EQ(fixtures::ui_state().browser.tv_Content_Selected_Value, home / "Zeta.txt");
  select_content("Beta");
  EXPECT_EQ(state(ui::Button_Content_Mark), "normal");
  // A folder that vanished after the list was built.
  fixtures::make_dirs(home / "gone");
  // Home is already the folder shown, so only the forced reload picks up the new one.
  ui::Fn_wg_tv_content_reload_force(fixtures::ui_state(), home.path());
  rmdir((home / "gone").c_str());
  select_content("gone");
  // The row still says it is a folder, so the button state has to come from a look at the disk at
  // the time of the click.
  EXPECT_EQ(state(ui::Button_Content_Mark), "disabled");

  select_content("alpha");
  gui::double_click(ui::tv_Content, gui::item_named(ui::tv_Content, "alpha"));
  // The click on "alpha" had enabled the button, and entering the folder brings a new list with
  // nothing selected.
  EXPECT_EQ(state(ui::Button_Content_Mark), "disabled");
  EXPECT_EQ(fixtures::ui_state().browser.current_path, home / "alpha");
  EXPECT_EQ(fixtures::ui_state().browser.current_contentPath, home / "alpha");
  // A double-click on a file row enters nothing.
  ui::Listbox_dir_reload(fixtures::ui_state(), home.path());
  // The two lists are reloaded by separate calls, and both are needed to bring the tab back home.
  ui::Listbox_Content_reload(fixtures::ui_state(), home.path());
  select_content("a.txt");
  gui::double_click(ui::tv_Content, gui::item_named(ui::tv_Content, "a.txt"));
  EXPECT_EQ(fixtures::ui_state().browser.current_path, home.path());
  EXPECT_EQ(fixtures::ui_state().browser.current_contentPath, home.path());
}

TEST_F(BrowseTest, LinksKeepTheWalkedPathAndMarkTheirTarget) {
  fixtures::make_dirs(home / "target/in");
  fixtures::symlink_to(home / "target", home / "lnk");
  fixtures::symlink_to(home / "nowhere", home / "broken");
  // Going to "/" first makes the next call a real change of folder, so the left list is read again
  // with the entries just made.
  ui::Listbox_dir_reload(fixtures::ui_state(), "/");
  ui::Listbox_dir_reload(fixtures::ui_state(), home.path());
  ui::Fn_wg_tv_content_reload_force(fixtures::ui_state(), home.path());
  EXPECT_FALSE(gui::item_named(ui::wg_tv_Main_Path, "lnk").empty());
  // A link whose target does not exist gets no row.
  EXPECT_TRUE(gui::item_named(ui::tv_Content, "broken").empty());
  auto lnk = tk::tv_values(ui::tv_Content, gui::item_named(ui::tv_Content, "lnk"));
  EXPECT_EQ(lnk.at(1), "链接");

  gui::double_click(ui::wg_tv_Main_Path, gui::item_named(ui::wg_tv_Main_Path, "lnk"));
  // Entering keeps the name that was walked, so the box shows the link and not home/target.
  EXPECT_EQ(gui::text_of(ui::text_Path), home / "lnk");
  gui::invoke(ui::Button_PathUp);
  EXPECT_EQ(gui::text_of(ui::text_Path), home.path());

  select_content("lnk");
  // Selecting resolves the link, unlike entering it: this value is the target's path, and the mark
  // stored below is that same folder with a slash at the end.
  EXPECT_EQ(fixtures::ui_state().browser.tv_Content_Selected_Value, home / "target");
  gui::double_click(ui::tv_Content, gui::item_named(ui::tv_Content, "lnk"));
  EXPECT_EQ(gui::text_of(ui::text_Path), home / "lnk");
  gui::invoke(ui::Button_PathUp);
  select_content("lnk");
  gui::invoke(ui::Button_Content_Mark);
  EXPECT_EQ(stored_marks(), (std::vector<std::string>{home / "target/"}));
  // Marked through its target: both the link row and the target row carry the mark.
  EXPECT_EQ(tk::tv_values(ui::tv_Content, gui::item_named(ui::tv_Content, "lnk")).at(2), "√");
  EXPECT_EQ(tk::tv_values(ui::tv_Content, gui::item_named(ui::tv_Content, "target")).at(2), "√");
}

TEST_F(BrowseTest, MarkingStoresTheRealPathOnceAndRefreshesTheLists) {
  mark("alpha");
  EXPECT_EQ(stored_marks(), (std::vector<std::string>{home / "alpha/"}));
  EXPECT_EQ(var("label_Mark_CountVar"), "1 项");
  // Marking refreshes the list on the scan tab as well. Column 7 holds the stored path, including
  // its final slash.
  EXPECT_EQ(gui::column(ui::tv_DB, 7), (std::vector<std::string>{home / "alpha/"}));
  // Never scanned: zero counts, empty sums.
  EXPECT_EQ(tk::tv_values(ui::tv_Content, gui::item_named(ui::tv_Content, "alpha")),
            (std::vector<std::string>{"alpha", "目录", "√", "", "0", "0", "0", "0", ""}));
  EXPECT_EQ(tk::tv_values(ui::tv_Content, gui::item_named(ui::tv_Content, "Beta")).at(2), "");
  // The content list was rebuilt by the marking, yet the button stays usable.
  EXPECT_EQ(state(ui::Button_Content_Mark), "normal");

  mark("alpha");
  // Marking a folder twice is harmless: the second press adds no row.
  EXPECT_EQ(stored_marks().size(), 1u);
  // Nested folders are marked side by side.
  gui::double_click(ui::tv_Content, gui::item_named(ui::tv_Content, "alpha"));
  mark("deep");
  EXPECT_EQ(stored_marks(), (std::vector<std::string>{home / "alpha/", home / "alpha/deep/"}));
  EXPECT_EQ(var("label_Mark_CountVar"), "2 项");

  // Statistics of a marked folder from its records.
  int64_t id = testrec::mark(fixtures::conn(), home / "alpha/");
  // This file lies in "deep", which is marked itself, but its record belongs to the id of "alpha"
  // and counts in the figures of "alpha".
  testrec::add(fixtures::conn(), id, home / "alpha/deep/f1", 2048, "h", 2);
  testrec::add(fixtures::conn(), id, home / "alpha/f2", 2048, "h", 2);
  // Clears the stored figures, so those shown below have to come from the two records.
  fixtures::conn().exec("delete from path_stat");
  gui::invoke(ui::Button_PathUp);
  ui::Fn_wg_tv_content_reload_force(fixtures::ui_state());
  // Two records of 2048 bytes make 4096, shown as "4.0K". They share one hash, so both also count
  // as duplicates of each other.
  EXPECT_EQ(tk::tv_values(ui::tv_Content, gui::item_named(ui::tv_Content, "alpha")),
            (std::vector<std::string>{"alpha", "目录", "√", "4.0K", "2", "2", "1", "2", "4.0K"}));
}

TEST_F(BrowseTest, MarkingOnALockedCatalogueSaysWhyInTheWindowsWords) {
  catalog::Db other = catalog::open_connection(fixtures::ui_state().catalog.DB_File);
  // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write, so the
  // window's own write finds the database locked.
  other.exec("BEGIN IMMEDIATE");
  // Without a busy timeout SQLite reports the lock immediately instead of retrying for a while.
  fixtures::conn().exec("PRAGMA busy_timeout = 0");
  mark("alpha");
  other.exec("ROLLBACK");
  EXPECT_EQ(var("label_Status_BarVar"), "无法设为分析目录：数据库被其他程序锁定");
  // The refused write must leave no row behind, so the message and the stored state agree.
  EXPECT_TRUE(stored_marks().empty());
}

TEST_F(BrowseTest, MarkedFolderTestIsAnExactPrefix) {
  // A marked folder's path standing inside another path, and one differing in case.
  const std::string marked = home / "d";
  fixtures::make_dirs(marked);
  // With home at /h this makes /h/m/h/d, which contains the marked path /h/d but does not begin
  // with it.
  fixtures::make_dirs(home / "m" + home.path() + "/d");
  fixtures::make_dirs(home / "D");
  // Begins with the same characters as "d". The slash that ends a stored mark keeps the two apart:
  // "d2/" does not begin with "d/".
  fixtures::make_dirs(home / "d2");
  ui::Fn_wg_tv_content_reload_force(fixtures::ui_state(), home.path());
  mark("d");
  for (const char* n : {"D", "d2", "m"})
    EXPECT_EQ(tk::tv_values(ui::tv_Content, gui::item_named(ui::tv_Content, n)).at(2), "") << n;
  EXPECT_EQ(tk::tv_values(ui::tv_Content, gui::item_named(ui::tv_Content, "d")).at(2), "√");
  // Lists the inner folder, so the row checked next is the "d" whose path merely contains the
  // marked one.
  ui::Fn_wg_tv_content_reload_force(fixtures::ui_state(), home / "m" + home.path());
  EXPECT_EQ(tk::tv_values(ui::tv_Content, gui::item_named(ui::tv_Content, "d")).at(2), "");
}

TEST_F(BrowseTest, NamesWithSpecialCharactersShowAndMark) {
  // These names hold characters with a meaning in Tcl scripts and lists, in SQL strings and
  // patterns, or at the start of a Tk option. Each must pass through all of them as plain text.
  const std::vector<std::string> names = {
      "a b", "say \"hi\"", "it's", "{brace", "close}", "[br]", "$HOME", "100%", "a_b", "back\\slash", "中文 目录",
      "semi;colon", "-dash"};
  for (const auto& n : names) fixtures::make_dirs(home / n);
  ui::Listbox_dir_reload(fixtures::ui_state(), "/");
  ui::Listbox_dir_reload(fixtures::ui_state(), home.path());
  ui::Fn_wg_tv_content_reload_force(fixtures::ui_state(), home.path());
  for (const auto& n : names) {
    EXPECT_FALSE(gui::item_named(ui::wg_tv_Main_Path, n).empty()) << n;
    // Marking rebuilds the list, so mark looks the row up afresh by its name on each turn.
    mark(n);
  }
  std::vector<std::string> want;
  // The slash is added before sorting because it takes part in the comparison.
  for (const auto& n : names) want.push_back(home / n + "/");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(stored_marks(), want);
  auto shown = gui::column(ui::tv_DB, 7);
  // Only the set of marked paths matters here, so the order of the widget's rows is evened out
  // first.
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, want);
  for (const auto& n : names)
    EXPECT_EQ(tk::tv_values(ui::tv_Content, gui::item_named(ui::tv_Content, n)).at(2), "√") << n;
  // "%" and "_" are no wildcards: the sibling "a_b" does not mark "axb".
  fixtures::make_dirs(home / "axb");
  fixtures::make_dirs(home / "100x");
  ui::Fn_wg_tv_content_reload_force(fixtures::ui_state(), home.path());
  EXPECT_EQ(tk::tv_values(ui::tv_Content, gui::item_named(ui::tv_Content, "axb")).at(2), "");
  // Entering a folder with such a name works as well.
  gui::double_click(ui::wg_tv_Main_Path, gui::item_named(ui::wg_tv_Main_Path, "{brace"));
  EXPECT_EQ(gui::text_of(ui::text_Path), home / "{brace");
}

TEST_F(BrowseTest, SameFolderIsNotReadAgainUnlessForced) {
  fixtures::write_file(home / "new.txt", "x");
  // This path is the one already shown, so the call returns without reading the disk and the new
  // file stays out of the list.
  ui::Listbox_Content_reload(fixtures::ui_state(), home.path());
  EXPECT_TRUE(gui::item_named(ui::tv_Content, "new.txt").empty());
  // Without a path the forced reload reads the current content folder again.
  ui::Fn_wg_tv_content_reload_force(fixtures::ui_state());
  EXPECT_FALSE(gui::item_named(ui::tv_Content, "new.txt").empty());
}

TEST_F(BrowseTest, FolderThatCannotBeEnteredChangesNothing) {
  // Permission bits do not stop root, so that user needs another kind of folder that cannot be
  // entered.
  if (geteuid() == 0) {
    // root enters every folder: take one that is gone instead.
    fixtures::make_dirs(home / "x");
    ui::Listbox_dir_reload(fixtures::ui_state(), "/");
    ui::Listbox_dir_reload(fixtures::ui_state(), home.path());
    // Removed only after the list was built, so there is still a row to double-click.
    rmdir((home / "x").c_str());
  } else {
    fixtures::make_dirs(home / "x");
    // Mode 0 bars entering the folder itself. Its row still appears, because listing it needs
    // rights on the parent only.
    chmod((home / "x").c_str(), 0);
    ui::Listbox_dir_reload(fixtures::ui_state(), "/");
    ui::Listbox_dir_reload(fixtures::ui_state(), home.path());
  }
  gui::double_click(ui::wg_tv_Main_Path, gui::item_named(ui::wg_tv_Main_Path, "x"));
  EXPECT_EQ(fixtures::ui_state().browser.current_path, home.path());
  EXPECT_EQ(gui::text_of(ui::text_Path), home.path());
  // The three are alpha, Beta and x: the failed entry leaves the old list and its count in place,
  // even when x is gone from the disk.
  EXPECT_EQ(var("labelDirCountVar"), "3 项");
}
