// The review tab in the real window: layout, the master folder tree and its
// navigation, related folders, the duplicate file list and quick selection.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures/layout.h"
#include "review_fixture.h"

using namespace review;

using namespace ui;
using reviewtest::ReviewTest;

namespace {

std::string place_of(const std::string& w) {
  auto info = fixtures::place_info(w);
  return info["-x"] + "," + info["-y"];
}

}  // namespace

class CleanTabLayout : public ReviewTest {};

TEST_F(CleanTabLayout, StartsOnTheEmptyMainList) {
  EXPECT_EQ(text_box(), "主列表");
  EXPECT_EQ(tk::cget(text_Clean_CurrentPath, "-state"), "disabled");
  EXPECT_EQ(var("label_Clean_Master_Path_Count"), "0 项");
  EXPECT_EQ(var("label_Clean_RelativePath_Count_Value"), "0 项");
  EXPECT_EQ(var("label_Clean_File_CountVar"), "0 项");
  for (const auto& b : {button_Clean_PathUp, button_Clean_Master_Home, button_Clean_Master_OpenDir,
                        button_Clean_Relative_be_Master, button_Clean_Relative_OpenDir})
    EXPECT_EQ(state(b), "disabled") << b;
  EXPECT_EQ(state(button_Clean_File_Remove), "normal");
  EXPECT_EQ(state(button_Clean_File_Move2Purge), "normal");

  const std::pair<const std::string*, const char*> places[] = {
      {&label_Clean_CurrentPath, "10,10"},         {&text_Clean_CurrentPath, "10,33"},
      {&label_Clean_MasterPath, "10,73"},          {&label_Clean_MasterPath_Count, "104,75"},
      {&frame_cleantab_cleanmaster, "10,96"},      {&button_Clean_PathUp, "218,68"},
      {&button_Clean_Master_Home, "254,68"},       {&button_Clean_Master_OpenDir, "346,68"},
      {&label_Clean_RelativePath, "460,73"},       {&label_Clean_RelativePath_Count, "538,75"},
      {&frame_cleantab_cleanrelative, "460,96"},   {&button_Clean_Relative_be_Master, "750,68"},
      {&button_Clean_Relative_OpenDir, "861,68"},  {&label_Clean_File, "10,250"},
      {&label_Clean_File_Atten, "170,250"},        {&label_Clean_File_Count, "88,252"},
      {&frame_cleantab_File, "10,273"},            {&wg_CleanTab_fr_Select, "320,245"}};
  for (const auto& [w, at] : places) EXPECT_EQ(place_of(*w), at) << *w;

  EXPECT_EQ(tk::cget(treeview_Clean_MasterPath, "-selectmode"), "browse");
  EXPECT_EQ(tk::cget(treeview_Clean_File, "-selectmode"), "extended");
  EXPECT_EQ(tk::call({treeview_Clean_MasterPath, "heading", "c2", "-text"}), "▼重复容量");
  EXPECT_EQ(tk::call({treeview_Clean_RelativePath, "heading", "c3", "-text"}), "占比");
  EXPECT_EQ(tk::call({treeview_Clean_File, "heading", "c1", "-text"}), "▼容量-校验码");
  EXPECT_EQ(tk::call({treeview_Clean_File, "column", "c2", "-width"}), "802");

  // The bar: columns 1 to 10, the spacer in 8, the action buttons last.
  const std::pair<const std::string*, const char*> bar[] = {
      {&wg_lbl_select, "快捷选→"},      {&button_Clean_File_Select_Not1, "非首位"},
      {&button_Clean_File_Select_Master, "主目录"}, {&button_Clean_File_Select_NotMaster, "非主目录"},
      {&button_Clean_File_Select_Relative, "相关目录"}, {&button_Clean_File_Select_None, "不选"},
      {&button_Clean_File_Select_Toggle, "反选"},   {&wg_lbl_Splite, "     "},
      {&button_Clean_File_Move2Purge, "📂归档已选"}, {&button_Clean_File_Remove, "❌删除已选"}};
  int col = 1;
  for (const auto& [w, text] : bar) {
    auto info = tk::split_list(tk::call({"grid", "info", *w}));
    auto at = std::find(info.begin(), info.end(), "-column");
    ASSERT_NE(at, info.end());
    EXPECT_EQ(*(at + 1), std::to_string(col)) << *w;
    EXPECT_EQ(tk::cget(*w, "-text"), text);
    ++col;
  }
  EXPECT_EQ(tk::call({"bind", treeview_Clean_MasterPath, "<Return>"}), "treeview_Master_Double1 event");
  EXPECT_EQ(tk::call({"bind", treeview_Clean_MasterPath, "<BackSpace>"}), "button_Clean_PathUp_command_bind event");
  EXPECT_EQ(tk::call({"bind", treeview_Clean_File}), "");
}

class MasterTree : public ReviewTest {
 protected:
  // m holds two groups with copies below it and in o; o holds one pair of its own.
  void SetUp() override {
    ReviewTest::SetUp();
    mark(data / "m");
    mark(data / "o");
    add(data / "m/a.txt", std::string(2000, 'a'));
    add(data / "m/sub/deep/a.txt", std::string(2000, 'a'));
    add(data / "o/a.txt", std::string(2000, 'a'));
    add(data / "m/sub/b.bin", std::string(100, 'b'));
    add(data / "m/other/b.bin", std::string(100, 'b'));
    add(data / "m/lonely.txt", "lonely");
    add(data / "o/c1", std::string(10, 'c'));
    add(data / "o/c2", std::string(10, 'c'));
    refresh();
  }
  std::string M() { return data / "m/"; }
  std::string O() { return data / "o/"; }
};

TEST_F(MasterTree, MainListSortsByDuplicateVolumeWithFolderNumbers) {
  EXPECT_EQ(var("label_Clean_Master_Path_Count"), "2 项");
  auto r = rows(treeview_Clean_MasterPath);
  ASSERT_EQ(r.size(), 2u);
  // m: 4 duplicates of 4,200 bytes, sub-folders sub and other, 4,206 bytes in all.
  EXPECT_EQ(r[0], (std::vector<std::string>{"4.1K", "4.1K", "4", "2", M()}));
  EXPECT_EQ(r[1], (std::vector<std::string>{"2.0K", "2.0K", "3", "0", O()}));
  EXPECT_EQ(ui::label_Status_BarVar.get(), " - 已统计 2个，已完成。");
  EXPECT_TRUE(tk::tv_children(treeview_Clean_File).empty());
}

TEST_F(MasterTree, ClickEnterAndGoUp) {
  select_row(treeview_Clean_MasterPath, 4, M());
  EXPECT_EQ(fixtures::ui_state().review.treeview_Master_Selected_Path, M());
  EXPECT_EQ(state(button_Clean_Master_OpenDir), "normal");
  EXPECT_EQ(var("label_Clean_File_CountVar"), "5 项");
  EXPECT_EQ(rows(treeview_Clean_RelativePath).size(), 5u);

  enter_row(M());
  EXPECT_EQ(text_box(), M());
  EXPECT_EQ(fixtures::ui_state().review.Clean_CurrentPath_value, M());
  EXPECT_EQ(state(button_Clean_PathUp), "normal");
  EXPECT_EQ(state(button_Clean_Master_Home), "normal");
  // The refill emptied the tree of its selected row: nothing is chosen to open.
  EXPECT_EQ(state(button_Clean_Master_OpenDir), "disabled");
  EXPECT_EQ(column(treeview_Clean_MasterPath, 4), (std::vector<std::string>{"sub", "other"}));
  EXPECT_TRUE(tk::tv_selection(treeview_Clean_MasterPath).empty());
  EXPECT_EQ(var("label_Clean_File_CountVar"), "5 项");

  // A child folder whose duplicates lie deeper is listed once with its subtree.
  enter_row("sub");
  EXPECT_EQ(fixtures::ui_state().review.Clean_CurrentPath_value, M() + "sub/");
  EXPECT_EQ(column(treeview_Clean_MasterPath, 4), (std::vector<std::string>{"deep"}));

  invoke(button_Clean_PathUp);
  EXPECT_EQ(fixtures::ui_state().review.Clean_CurrentPath_value, M());
  EXPECT_EQ(fixtures::ui_state().review.treeview_Master_Selected_Path, M());
  // The marked folder's level leads up to the main list.
  tk::call({"button_Clean_PathUp_command_bind", "event"});
  tk::update();
  EXPECT_EQ(text_box(), "主列表");
  EXPECT_EQ(fixtures::ui_state().review.treeview_Master_Selected_Path, "main");
  EXPECT_EQ(var("label_Clean_File_CountVar"), "0 项");
  EXPECT_TRUE(tk::tv_children(treeview_Clean_RelativePath).empty());
  // Up on the main list, and a double-click without a selected row, change nothing.
  tk::call({"button_Clean_PathUp_command_bind", "event"});
  tk::call({"treeview_Master_Double1", "event"});
  tk::update();
  EXPECT_EQ(text_box(), "主列表");
  EXPECT_EQ(rows(treeview_Clean_MasterPath).size(), 2u);

  // The refresh entry (a scan's end, say) with a row chosen: no master, so
  // nothing to open ("main" names no folder).
  select_row(treeview_Clean_MasterPath, 4, O());
  EXPECT_EQ(state(button_Clean_Master_OpenDir), "normal");
  treeview_clean_MasterPath_GoHome(fixtures::ui_state());
  tk::update();
  EXPECT_EQ(fixtures::ui_state().review.treeview_Master_Selected_Path, "main");
  EXPECT_EQ(state(button_Clean_Master_OpenDir), "disabled");
}

TEST_F(MasterTree, DeepestLevelShowsItsOwnDuplicatesAndGoesUp) {
  enter_row(M());
  enter_row("sub");
  enter_row("deep");
  EXPECT_EQ(fixtures::ui_state().review.Clean_CurrentPath_value, M() + "sub/deep/");
  EXPECT_TRUE(rows(treeview_Clean_MasterPath).empty());
  EXPECT_EQ(var("label_Clean_Master_Path_Count"), "0 项");
  // The level's own duplicates still fill the file list.
  EXPECT_EQ(var("label_Clean_File_CountVar"), "3 项");
  invoke(button_Clean_PathUp);
  EXPECT_EQ(fixtures::ui_state().review.Clean_CurrentPath_value, M() + "sub/");
  invoke(button_Clean_Master_Home);
  EXPECT_EQ(text_box(), "主列表");
  EXPECT_EQ(state(button_Clean_Master_Home), "disabled");
}

TEST_F(MasterTree, RelatedFoldersShareTextsAndMasterRelativeList) {
  select_row(treeview_Clean_MasterPath, 4, M());
  EXPECT_EQ(var("label_Clean_RelativePath_Count_Value"), "5 项");
  // Shared volume first; equal volumes by share text, then path (later first).
  auto r = rows(treeview_Clean_RelativePath);
  ASSERT_EQ(r.size(), 5u);
  // o also holds a pair of its own (c1, c2): that checksum counts for o too.
  EXPECT_EQ(r[0], (std::vector<std::string>{"2.0K", "2.0K", "100%", "2", O()}));
  EXPECT_EQ(r[1], (std::vector<std::string>{"2.0K", "2.0K", "100%", "1", M() + "sub/deep/"}));
  EXPECT_EQ(r[2], (std::vector<std::string>{"2.0K", "2.0K", "100%", "1", M()}));
  EXPECT_EQ(r[3][4], M() + "sub/");
  EXPECT_EQ(r[4][4], M() + "other/");
  EXPECT_EQ(ui::label_Status_BarVar.get(),
            "共有 5 个疑似相关目录，正在统计。 已完成统计。");

  select_row(treeview_Clean_RelativePath, 4, O());
  EXPECT_EQ(fixtures::ui_state().review.treeview_Relative_Selected_Path, O());
  EXPECT_EQ(state(button_Clean_Relative_be_Master), "normal");
  // Only the group shared with o; o's copy is class C and comes last.
  EXPECT_EQ(column(treeview_Clean_File, 1),
            (std::vector<std::string>{M() + "a.txt", M() + "sub/deep/a.txt", O() + "a.txt"}));
  invoke(button_Clean_File_Select_Relative);
  EXPECT_EQ(selected_files(), (std::vector<std::string>{O() + "a.txt"}));

  // Clicking the same master again drops the related selection, keeps the list.
  select_row(treeview_Clean_MasterPath, 4, M());
  EXPECT_TRUE(fixtures::ui_state().review.treeview_Relative_Selected_Path.empty());
  EXPECT_EQ(var("label_Clean_File_CountVar"), "5 项");
  EXPECT_EQ(rows(treeview_Clean_RelativePath).size(), 5u);

  // Making the related folder the master enters it.
  select_row(treeview_Clean_RelativePath, 4, O());
  invoke(button_Clean_Relative_be_Master);
  EXPECT_EQ(fixtures::ui_state().review.Clean_CurrentPath_value, O());
  EXPECT_EQ(fixtures::ui_state().review.treeview_Master_Selected_Path, O());
  EXPECT_EQ(var("label_Clean_File_CountVar"), "5 项");
}

TEST_F(MasterTree, FileListGroupsAndQuickSelection) {
  select_row(treeview_Clean_MasterPath, 4, M());
  const std::string ha = reviewtest::short_of(std::string(2000, 'a'));
  const std::string hb = reviewtest::short_of(std::string(100, 'b'));
  auto r = rows(treeview_Clean_File);
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0], (std::vector<std::string>{"2.0K ┬" + ha, M() + "a.txt"}));
  EXPECT_EQ(r[1], (std::vector<std::string>{"├" + ha, M() + "sub/deep/a.txt"}));
  EXPECT_EQ(r[2], (std::vector<std::string>{"└" + ha, O() + "a.txt"}));
  EXPECT_EQ(r[3], (std::vector<std::string>{"100 B ┬" + hb, M() + "sub/b.bin"}));
  EXPECT_EQ(r[4], (std::vector<std::string>{"└" + hb, M() + "other/b.bin"}));

  const struct {
    const std::string* button;
    std::vector<std::string> selected;
  } rules[] = {
      {&button_Clean_File_Select_Not1, {M() + "sub/deep/a.txt", O() + "a.txt", M() + "other/b.bin"}},
      {&button_Clean_File_Select_Toggle, {M() + "a.txt", M() + "sub/b.bin"}},
      {&button_Clean_File_Select_Master, {M() + "a.txt", M() + "sub/deep/a.txt", M() + "sub/b.bin", M() + "other/b.bin"}},
      {&button_Clean_File_Select_NotMaster, {O() + "a.txt"}},
      {&button_Clean_File_Select_Relative, {}},
      {&button_Clean_File_Select_Toggle,
       {M() + "a.txt", M() + "sub/deep/a.txt", O() + "a.txt", M() + "sub/b.bin", M() + "other/b.bin"}},
      {&button_Clean_File_Select_None, {}},
  };
  for (const auto& rule : rules) {
    invoke(*rule.button);
    EXPECT_EQ(selected_files(), rule.selected) << *rule.button;
  }
  // After the main list emptied the file list, a rule selects nothing.
  ui::treeview_clean_MasterPath_GoHome(fixtures::ui_state());
  invoke(button_Clean_File_Select_Toggle);
  EXPECT_TRUE(tk::tv_selection(treeview_Clean_File).empty());
}

// D:/my_data/ must not admit D:/myXdata/: neither in the tree, nor in the
// groups, nor in what a rule plus delete removes.
TEST_F(ReviewTest, SiblingFolderWithWildcardCharactersNeverJoins) {
  mark(data / "my_data");
  mark(data / "myXdata");
  mark(data / "my%data");
  add(data / "my_data/x/1", std::string(50, '1'));
  add(data / "my_data/x/2", std::string(50, '1'));
  add(data / "myXdata/y/1", std::string(60, '2'));
  add(data / "myXdata/y/2", std::string(60, '2'));
  add(data / "my%data/z/1", std::string(70, '3'));
  add(data / "my%data/z/2", std::string(70, '3'));
  refresh();
  const std::string master = data / "my_data/";
  auto main_rows = rows(treeview_Clean_MasterPath);
  ASSERT_EQ(main_rows.size(), 3u);
  for (const auto& r : main_rows) EXPECT_EQ(r[2], "2") << r[4];
  enter_row(master);
  EXPECT_EQ(column(treeview_Clean_MasterPath, 4), (std::vector<std::string>{"x"}));
  EXPECT_EQ(column(treeview_Clean_File, 1), (std::vector<std::string>{master + "x/1", master + "x/2"}));
  EXPECT_EQ(column(treeview_Clean_RelativePath, 4), (std::vector<std::string>{master + "x/"}));
  invoke(button_Clean_File_Select_Toggle);
  invoke(button_Clean_File_Remove);
  // Both copies selected: the last-copy guard keeps them; the siblings are untouched.
  for (const char* f : {"my_data/x/1", "my_data/x/2", "myXdata/y/1", "myXdata/y/2", "my%data/z/1", "my%data/z/2"})
    EXPECT_TRUE(platform::exists(data / f)) << f;
  EXPECT_EQ(count_records(), 6);
}
