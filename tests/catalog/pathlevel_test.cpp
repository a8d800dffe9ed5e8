#include "catalog/pathlevel.h"

#include <gtest/gtest.h>

using namespace catalog;

namespace {
const std::optional<std::string> none;
}

TEST(PathLevel, CutsFolderPathsIntoFourLevels) {
  struct Row {
    std::string path;
    std::array<std::optional<std::string>, 4> level;
    int depth;
  };
  const Row rows[] = {
      {"/", {none, none, none, none}, 0},
      {"C:/", {none, none, none, none}, 0},
      {"", {none, none, none, none}, 0},
      {"/a/", {"/a/", none, none, none}, 1},
      {"C:/a/", {"C:/a/", none, none, none}, 1},
      {"/a/b/", {"/a/", "/a/b/", none, none}, 2},
      {"/a/b/c/", {"/a/", "/a/b/", "/a/b/c/", none}, 3},
      // Level 4 repeats piece 3: stored catalogues hold it that way.
      {"/a/b/c/d/", {"/a/", "/a/b/", "/a/b/c/", "/a/b/c/c/"}, 4},
      {"/a/b/c/d/e/f/", {"/a/", "/a/b/", "/a/b/c/", "/a/b/c/c/"}, 4},
      // Without the trailing separator a folder has its parent's levels.
      {"/a/b", {"/a/", none, none, none}, 1},
      // An empty piece makes a level end with two separators.
      {"/a//b/", {"/a/", "/a//", "/a//b/", none}, 3},
      // A network path: the server-only level gets one more separator when
      // joined.
      {"//srv/shr/x/", {"//", "//srv/", "//srv//shr/", "//srv//shr/shr/"}, 4},
      {"/数据/文件 夹/", {"/数据/", "/数据/文件 夹/", none, none}, 2},
  };
  for (const auto &r : rows) {
    PathLevels lv = Fn_pathlevel(r.path);
    EXPECT_EQ(lv.level, r.level) << r.path;
    EXPECT_EQ(lv.depth, r.depth) << r.path;
  }
}

TEST(PathLevel, WhereConditionUsesDeepestLevel) {
  PathLevelWhere root = Fn_PathLevelWhere("/");
  EXPECT_EQ(root.text, "");
  EXPECT_TRUE(root.values.empty());

  const std::pair<std::string, std::string> cases[] = {
      {"/a/", " pathnamel1 = ? and "},         {"/a/b/", " pathnamel2 = ? and "},
      {"/a/b/c/", " pathnamel3 = ? and "},     {"/a/b/c/d/", " pathnamel4 = ? and "},
      {"/a/b/c/d/e/", " pathnamel4 = ? and "},
  };
  for (const auto &[path, text] : cases) {
    PathLevelWhere w = Fn_PathLevelWhere(path);
    EXPECT_EQ(w.text, text) << path;
    ASSERT_EQ(w.values.size(), 1u) << path;
    PathLevels lv = Fn_pathlevel(path);
    EXPECT_EQ(w.values[0], *lv.level[static_cast<size_t>(lv.depth - 1)]) << path;
  }
  EXPECT_EQ(Fn_PathLevelWhere("/a/b/c/d/").values[0], "/a/b/c/c/");
}

TEST(PathLevel, EveryPathBelowAFolderSharesItsDeepestLevel) {
  // What the folder queries rely on: the condition never drops a record below
  // the folder.
  const std::string folders[] = {"/a/", "/a/b/", "/a/b/c/", "/a/b/c/d/", "/a/b/c/d/e/", "//srv/shr/"};
  const std::string tails[] = {"", "x/", "x/y/", "x/y/z/w/", "_/%/"};
  for (const auto &f : folders) {
    PathLevels lf = Fn_pathlevel(f);
    for (const auto &t : tails) {
      PathLevels lp = Fn_pathlevel(f + t);
      for (int k = 0; k < lf.depth; ++k)
        EXPECT_EQ(lp.level[static_cast<size_t>(k)], lf.level[static_cast<size_t>(k)]) << f << t;
    }
  }
}
