// Names that are not valid UTF-8 on the review tab: the master folder tree,
// the related folders and the duplicate file list show them legibly, and
// every row stands for its own exact bytes. The folder "m" + byte 0xFF sits
// beside the folder literally named "m\xFF", which it looks like.
#include <gtest/gtest.h>

#include <set>

#include "catalog/format.h"
#include "review_fixture.h"

using namespace review;

using namespace ui;
using reviewtest::ReviewTest;

namespace {

bool all_legible(const std::vector<std::string>& texts) {
  for (const auto& t : texts)
    if (catalog::legible(t) != t) return false;
  return true;
}

}  // namespace

class NonUtf8Review : public ReviewTest {
 protected:
  std::string R() { return data / "m\xFF/"; }
  std::string L() { return data / "m\\xFF/"; }
  const std::string a = std::string(2000, 'a'), b = std::string(100, 'b');
  void SetUp() override {
    ReviewTest::SetUp();
    mark(R());
    mark(L());
    add(R() + "f\xFF", a);
    add(L() + "f\\xFF", a);
    add(R() + "s\xFE/d", b);
    add(R() + "s\xFE/d2", a);
    add(L() + "d", b);
    refresh();
  }
  // Selects the given row of a list and lets its handler run.
  void choose(const std::string& tv, const std::string& item) {
    tk::call({tv, "selection", "set", item});
    tk::update();
  }
  // Chooses the main-list row that stands for `folder`.
  void choose_master(const std::string& folder) {
    for (const auto& item : tk::tv_children(treeview_Clean_MasterPath)) {
      choose(treeview_Clean_MasterPath, item);
      if (fixtures::ui_state().review.treeview_Master_Selected_Path == folder) return;
    }
    FAIL() << "no row for " << catalog::legible(folder);
  }
  std::vector<std::string> all_texts(const std::string& tv) {
    std::vector<std::string> out;
    for (const auto& r : rows(tv)) out.insert(out.end(), r.begin(), r.end());
    return out;
  }
};

TEST_F(NonUtf8Review, TreeRelatedAndFileListShowLegiblyAndStandForTheirOwnFolders) {
  // Main list: two rows with one text, each choosing its own folder.
  EXPECT_EQ(var("label_Clean_Master_Path_Count"), "2 项");
  EXPECT_EQ(column(treeview_Clean_MasterPath, 4),
            (std::vector<std::string>{catalog::legible(R()), catalog::legible(L())}));
  std::set<std::string> masters;
  for (const auto& item : tk::tv_children(treeview_Clean_MasterPath)) {
    choose(treeview_Clean_MasterPath, item);
    masters.insert(fixtures::ui_state().review.treeview_Master_Selected_Path);
  }
  EXPECT_EQ(masters, (std::set<std::string>{R(), L()}));

  choose_master(R());
  // Related folders: L shares both groups, R's sub-folder (share 95%) and R
  // (100%) one each.
  EXPECT_EQ(var("label_Clean_RelativePath_Count_Value"), "3 项");
  auto related = rows(treeview_Clean_RelativePath);
  ASSERT_EQ(related.size(), 3u);
  EXPECT_TRUE(all_legible(all_texts(treeview_Clean_RelativePath)));
  EXPECT_EQ(related[0][4], catalog::legible(L()));
  EXPECT_EQ(related[1][4], data / "m\\xFF/s\\xFE/");
  EXPECT_EQ(related[2][4], catalog::legible(R()));
  EXPECT_EQ(related[0][4], related[2][4]);
  const std::string want_related[] = {L(), R() + "s\xFE/", R()};
  for (size_t i = 0; i < 3; ++i) {
    choose(treeview_Clean_RelativePath, tk::tv_children(treeview_Clean_RelativePath).at(i));
    EXPECT_EQ(fixtures::ui_state().review.treeview_Relative_Selected_Path, want_related[i]) << i;
  }
  // With L chosen the file list holds both groups; with R only R's own pair.
  choose(treeview_Clean_RelativePath, tk::tv_children(treeview_Clean_RelativePath).at(0));
  EXPECT_EQ(rows(treeview_Clean_File).size(), 5u);
  choose(treeview_Clean_RelativePath, tk::tv_children(treeview_Clean_RelativePath).at(2));
  EXPECT_EQ(column(treeview_Clean_File, 1),
            (std::vector<std::string>{catalog::legible(R() + "f\xFF"), catalog::legible(R() + "s\xFE/d2")}));

  // The file list of R alone: its copies first (class A), the look-alikes after.
  choose_master(R());
  EXPECT_EQ(var("label_Clean_File_CountVar"), "5 项");
  EXPECT_TRUE(all_legible(all_texts(treeview_Clean_File)));
  EXPECT_EQ(column(treeview_Clean_File, 1),
            (std::vector<std::string>{data / "m\\xFF/f\\xFF", data / "m\\xFF/s\\xFE/d2", data / "m\\xFF/f\\xFF",
                                      data / "m\\xFF/s\\xFE/d", data / "m\\xFF/d"}));
  invoke(button_Clean_File_Select_NotMaster);
  EXPECT_EQ(selected_files(), (std::vector<std::string>{L() + "f\\xFF", L() + "d"}));

  // Entering R: the level text and the child row are legible, the child is R's own.
  for (const auto& item : tk::tv_children(treeview_Clean_MasterPath)) {
    choose(treeview_Clean_MasterPath, item);
    if (fixtures::ui_state().review.treeview_Master_Selected_Path != R()) continue;
    tk::call({"treeview_Master_Double1", "event"});
    tk::update();
    break;
  }
  EXPECT_EQ(fixtures::ui_state().review.Clean_CurrentPath_value, R());
  EXPECT_EQ(text_box(), catalog::legible(R()));
  EXPECT_EQ(column(treeview_Clean_MasterPath, 4), (std::vector<std::string>{"s\\xFE"}));
  choose(treeview_Clean_MasterPath, tk::tv_children(treeview_Clean_MasterPath).at(0));
  EXPECT_EQ(fixtures::ui_state().review.treeview_Master_Selected_Path, R() + "s\xFE/");
  tk::call({"treeview_Master_Double1", "event"});
  tk::update();
  EXPECT_EQ(fixtures::ui_state().review.Clean_CurrentPath_value, R() + "s\xFE/");
  invoke(button_Clean_PathUp);
  EXPECT_EQ(fixtures::ui_state().review.Clean_CurrentPath_value, R());
}

// The copy whose shown text is the other's real name: each rule and each
// action reaches the row's own file, on the disk and in the catalogue.
TEST_F(NonUtf8Review, DeleteAndArchiveActOnTheRowsOwnFiles) {
  choose_master(R());
  invoke(button_Clean_File_Select_Master);
  ASSERT_EQ(selected_files(), (std::vector<std::string>{R() + "f\xFF", R() + "s\xFE/d2", R() + "s\xFE/d"}));
  invoke(button_Clean_File_Remove);
  EXPECT_EQ(boxes.boxes.back().message, "成功：3；失败：0。");
  for (const char* gone : {"f\xFF", "s\xFE/d", "s\xFE/d2"}) EXPECT_FALSE(platform::exists(R() + gone)) << gone;
  EXPECT_TRUE(platform::exists(L() + "f\\xFF"));
  EXPECT_TRUE(platform::exists(L() + "d"));
  EXPECT_EQ(count_records(), 2);
  EXPECT_EQ(count_records("filename = '" + L() + "f\\xFF'"), 1);
  // The log names them legibly.
  const std::string done = "\xEF\xB8\x8F已删除";
  EXPECT_EQ(log_entries(), (std::vector<std::vector<std::string>>{
                               {"删除", done, catalog::legible(R() + "s\xFE/d2")},
                               {"删除", done, catalog::legible(R() + "s\xFE/d")},
                               {"删除", done, catalog::legible(R() + "f\xFF")}}));

  // Archive the look-alike side of fresh copies: its names reach the archive folder unchanged.
  add(R() + "f\xFF", a);
  add(R() + "s\xFE/d", b);
  add(R() + "s\xFE/d2", a);
  refresh();
  const std::string arch = data / "archive\xFF";
  fixtures::make_dirs(arch);
  fixtures::ui_state().settings.purge_dir = arch;
  choose_master(R());
  invoke(button_Clean_File_Select_NotMaster);
  ASSERT_EQ(selected_files(), (std::vector<std::string>{L() + "f\\xFF", L() + "d"}));
  invoke(button_Clean_File_Move2Purge);
  EXPECT_EQ(boxes.boxes.back().message, "成功：2；失败：0。");
  EXPECT_TRUE(platform::exists(arch + "/f\\xFF"));
  EXPECT_TRUE(platform::exists(arch + "/d"));
  EXPECT_FALSE(platform::exists(arch + "/f\xFF"));
  EXPECT_FALSE(platform::exists(L() + "f\\xFF"));
  EXPECT_TRUE(platform::exists(R() + "f\xFF"));
  EXPECT_TRUE(platform::exists(R() + "s\xFE/d"));
  EXPECT_EQ(count_records(), 3);
}
