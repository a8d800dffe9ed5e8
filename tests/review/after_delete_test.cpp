// After delete at a folder level of the master folder tree, the related-folder
// list and the duplicate file list follow the tree's new state: none of them
// goes on showing folders related to the file just deleted.
#include <gtest/gtest.h>

#include "review_fixture.h"

using namespace review;

using namespace ui;
using reviewtest::ReviewTest;

class AfterDelete : public ReviewTest {
 protected:
  // Level m: its own pair with o, child sub paired with p, child sub2 paired
  // with q and r.
  void SetUp() override {
    ReviewTest::SetUp();
    for (const char* f : {"m", "o", "p", "q", "r"}) mark(data / f);
    add(data / "m/a.txt", std::string(2000, 'a'));
    add(data / "o/a.txt", std::string(2000, 'a'));
    add(data / "m/sub/b", std::string(100, 'b'));
    add(data / "p/b", std::string(100, 'b'));
    add(data / "m/sub2/c", std::string(50, 'c'));
    add(data / "q/c", std::string(50, 'c'));
    add(data / "m/sub2/e", std::string(40, 'e'));
    add(data / "r/e", std::string(40, 'e'));
    refresh();
    enter_row(data / "m/");
  }
  std::string F(const std::string& rel) { return data / rel; }
  // Chooses a child row of the level ("" keeps the level itself as master),
  // then deletes one file of the file list.
  void delete_at_level(const std::string& child, const std::string& file) {
    if (!child.empty()) select_row(treeview_Clean_MasterPath, 4, child);
    select_files({file});
    invoke(button_Clean_File_Remove);
    ASSERT_EQ(boxes.boxes.back().message, "成功：1；失败：0。");
    ASSERT_FALSE(platform::exists(file));
  }
  std::vector<std::string> related() { return column(treeview_Clean_RelativePath, 4); }
};

TEST_F(AfterDelete, LevelItselfAsMasterDropsTheFolderThatSharedTheDeletedCopy) {
  EXPECT_EQ(related(), (std::vector<std::string>{F("o/"), F("p/"), F("q/"), F("r/")}));
  delete_at_level("", F("o/a.txt"));
  EXPECT_EQ(fixtures::ui_state().review.Clean_CurrentPath_value, F("m/"));
  EXPECT_EQ(fixtures::ui_state().review.treeview_Master_Selected_Path, F("m/"));
  EXPECT_EQ(related(), (std::vector<std::string>{F("p/"), F("q/"), F("r/")}));
  EXPECT_EQ(var("label_Clean_RelativePath_Count_Value"), "3 项");
  EXPECT_EQ(column(treeview_Clean_File, 1),
            (std::vector<std::string>{F("m/sub/b"), F("p/b"), F("m/sub2/c"), F("q/c"), F("m/sub2/e"), F("r/e")}));
  // Computed for this master: a click on the level's child computes afresh.
  select_row(treeview_Clean_MasterPath, 4, "sub");
  EXPECT_EQ(related(), (std::vector<std::string>{F("p/")}));
}

TEST_F(AfterDelete, ChildThatLeftTheLevelLeavesNoRelatedFolder) {
  select_row(treeview_Clean_MasterPath, 4, "sub");
  EXPECT_EQ(related(), (std::vector<std::string>{F("p/")}));
  delete_at_level("sub", F("p/b"));
  EXPECT_EQ(column(treeview_Clean_MasterPath, 4), (std::vector<std::string>{"sub2"}));
  EXPECT_TRUE(tk::tv_selection(treeview_Clean_MasterPath).empty());
  EXPECT_TRUE(related().empty());
  EXPECT_EQ(var("label_Clean_RelativePath_Count_Value"), "0 项");
  EXPECT_TRUE(rows(treeview_Clean_File).empty());
  EXPECT_EQ(var("label_Clean_File_CountVar"), "0 项");
}

TEST_F(AfterDelete, ChildThatStaysIsChosenAgainWithItsRemainingRelatedFolders) {
  select_row(treeview_Clean_MasterPath, 4, "sub2");
  EXPECT_EQ(related(), (std::vector<std::string>{F("q/"), F("r/")}));
  // A related folder chosen too: after the delete the master's list stands alone again.
  select_row(treeview_Clean_RelativePath, 4, F("q/"));
  delete_at_level("", F("q/c"));
  EXPECT_EQ(column(treeview_Clean_MasterPath, 4), (std::vector<std::string>{"sub", "sub2"}));
  auto sel = tk::tv_selection(treeview_Clean_MasterPath);
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(tk::tv_values(treeview_Clean_MasterPath, sel[0]).at(4), "sub2");
  EXPECT_EQ(fixtures::ui_state().review.treeview_Master_Selected_Path, F("m/sub2/"));
  EXPECT_EQ(related(), (std::vector<std::string>{F("r/")}));
  EXPECT_TRUE(fixtures::ui_state().review.treeview_Relative_Selected_Path.empty());
  EXPECT_EQ(column(treeview_Clean_File, 1), (std::vector<std::string>{F("m/sub2/e"), F("r/e")}));
}
