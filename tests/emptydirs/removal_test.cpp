// Removal of listed empty folders in the real window, against a disk that
// changed after the scan: a folder is removed only under a marked folder and
// relative to a parent reached without links; every refusal is logged and
// leaves the whole tree as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>

#include "catalog/catalog.h"
#include "ui/statuslog.h"
#include "ui/emptydir_tab.h"
#include "fixtures/fixtures.h"
#include "platform/platform.h"

using namespace emptydirs;

using namespace ui;

namespace {

namespace fs = std::filesystem;

// Every entry below `root`, links not followed: its kind, and a link's target.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string p = it->path().string();
    out[p.substr(root.size())] = it->is_symlink() ? "link " + fs::read_symlink(p).string()
                                 : it->is_directory() ? "folder"
                                                      : "file";
  }
  return out;
}

struct Tree {
  std::string root;    // the test's folder
  std::string marked;  // the marked folder, without separator
  std::string target;  // the listed empty folder
};

struct Case {
  const char* name;
  bool removed;
  const char* result;  // the log row's result, with why it failed
  std::string (*listed)(const Tree&);  // the folder the list names
  std::function<void(const Tree&)> change;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string the_target(const Tree& t) { return t.target; }
std::string the_marked_folder(const Tree& t) { return t.marked; }
std::string outside(const Tree& t) { return t.root + "/out/e"; }

void no_change(const Tree&) {}
void marked_folder_emptied(const Tree& t) { fs::remove_all(t.marked + "/p"); }
// The folder holding the target replaced by a link to a folder that holds an
// empty folder of the same name.
void parent_linked(const Tree& t) {
  fixtures::make_dirs(t.root + "/out/p/e");
  fs::rename(t.marked + "/p", t.root + "/p-real");
  fixtures::symlink_to(t.root + "/out/p", t.marked + "/p");
}
void target_linked(const Tree& t) {
  fixtures::make_dirs(t.root + "/out/empty");
  fs::remove(t.target);
  fixtures::symlink_to(t.root + "/out/empty", t.target);
}
void marked_folder_linked(const Tree& t) {
  fixtures::make_dirs(t.root + "/lookalike/p/e");
  fs::rename(t.marked, t.root + "/m-real");
  fixtures::symlink_to(t.root + "/lookalike", t.marked);
}
void outside_folder(const Tree& t) { fixtures::make_dirs(t.root + "/out/e"); }

const Case kCases[] = {
    {"Unchanged", true, "完成", the_target, no_change},
    {"TheMarkedFolderItselfWhenEmpty", true, "完成", the_marked_folder, marked_folder_emptied},
    {"ParentLinkedToLookAlike", false, "失败（路径中有链接或不是目录的项）", the_target, parent_linked},
    {"FolderReplacedByLink", false, "失败（路径中有符号链接）", the_target, target_linked},
    {"MarkedFolderLinkedToLookAlike", false, "失败（路径中有链接或不是目录的项）", the_target, marked_folder_linked},
    {"FolderOutsideTheMarkedFolders", false, "失败（不在已标记目录中）", outside, outside_folder},
};

class HostileEmptyFolders : public fixtures::AppTest, public ::testing::WithParamInterface<Case> {
 protected:
  fixtures::TempDir data;
};

TEST_P(HostileEmptyFolders, RemovesOnlyWhatIsStillThereUnderAMarkedFolder) {
  const Case& c = GetParam();
  const Tree t{data.path(), data / "m", data / "m/p/e"};
  fixtures::make_dirs(t.target);
  catalog::Stmt st = fixtures::conn().prepare("insert into target_path (pathname) values (?) ;");
  st.bind(1, platform::with_separator(t.marked));
  st.run();
  fixtures::conn().commit();
  const std::string listed = c.listed(t);
  Fn_ED_InsertList(fixtures::ui_state(), {{listed, 1700000000}});

  c.change(t);
  auto expected = snapshot(t.root);
  if (c.removed) expected.erase(listed.substr(t.root.size()));

  tk::call({tv_ED, "selection", "set", tk::tv_children(tv_ED)});
  tk::update();
  tk::call({Btn_ED_Delete, "invoke"});
  tk::update();

  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].message, c.removed ? "成功：1；失败：0。" : "成功：0；失败：1。");
  EXPECT_EQ(snapshot(t.root), expected);
  const auto log = rows(ui::tv_Log);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ((std::vector<std::string>{log[0].at(1), log[0].at(2), log[0].at(3)}),
            (std::vector<std::string>{"空目录删除", c.result, listed}));
  EXPECT_EQ(rows(tv_ED).size(), c.removed ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileEmptyFolders, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
