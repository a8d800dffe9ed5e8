// The review tab's decisions without a window.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "review/logic.h"

using namespace review;


TEST(ReviewLogic, ShareTextRoundsHalvesToEven) {
  // Halves go to the even neighbour: 1/8 is 12.5 and gives 12%, while 3/8 is 37.5 and gives 38%. A
  // share above the whole is not capped (3/2 gives 150%), and a zero `own` gives 0% instead of
  // dividing.
  const struct {
    int64_t shared, own;
    const char* text;
  } cases[] = {{1, 2, "50%"},   {1, 3, "33%"},   {1, 8, "12%"},  {3, 8, "38%"},  {2, 3, "67%"},
               {57, 200, "28%"}, {1, 200, "0%"}, {7, 1000, "1%"}, {1, 1, "100%"}, {3, 2, "150%"},
               {0, 5, "0%"},    {5, 0, "0%"},    {0, 0, "0%"}};
  for (const auto& c : cases) EXPECT_EQ(share_text(c.shared, c.own), c.text) << c.shared << "/" << c.own;
}

TEST(ReviewLogic, ArchiveNamesFollowTheNumberingTable) {
  // The number goes before the last dot, so x.tar.gz becomes x.tar_001.gz. Leading dots do not
  // start an extension (.profile_001), but a trailing dot counts as an empty one (x_001.).
  const struct {
    const char* name;
    std::set<std::string> taken;
    const char* result;  // nullptr: no free name
  } cases[] = {
      {"report.pdf", {}, "report.pdf"},
      {"report.pdf", {"report.pdf"}, "report_001.pdf"},
      {"report.pdf", {"report.pdf", "report_001.pdf"}, "report_002.pdf"},
      {"x.tar.gz", {"x.tar.gz"}, "x.tar_001.gz"},
      {"README", {"README"}, "README_001"},
      {".profile", {".profile"}, ".profile_001"},
      {"..x", {"..x"}, "..x_001"},
      {"x.", {"x."}, "x_001."},
      {"a b 'c' \"d\" %_[1].txt", {"a b 'c' \"d\" %_[1].txt"}, "a b 'c' \"d\" %_[1]_001.txt"},
      {"报告 终稿.docx", {"报告 终稿.docx"}, "报告 终稿_001.docx"},
  };
  for (const auto& c : cases) {
    auto got = archive_name(c.name, [&](const std::string& n) { return c.taken.count(n) > 0; });
    // Stops the test here, since the next line dereferences the optional.
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.result) << c.name;
  }
  // All of a.txt, a_001.txt ... a_999.txt taken: no name is left.
  std::set<std::string> all{"a.txt"};
  char buf[16];
  for (int i = 1; i <= 999; ++i) std::snprintf(buf, sizeof buf, "a_%03d.txt", i), all.insert(buf);
  EXPECT_FALSE(archive_name("a.txt", [&](const std::string& n) { return all.count(n) > 0; }).has_value());
  // With only the last number free, the search must run through 999 inclusive to find it.
  all.erase("a_999.txt");
  EXPECT_EQ(archive_name("a.txt", [&](const std::string& n) { return all.count(n) > 0; }).value_or(""), "a_999.txt");
}

TEST(ReviewLogic, ChildFoldersAndParentLevels) {
  // The parent itself is skipped, and deeper folders collapse into their first level: /data/a/ and
  // /data/a/b/c/ yield one child, a.
  auto kids = child_folders_of("/data/", {"/data/", "/data/a/", "/data/a/b/c/", "/data/z z/", "/data/z z/q/"});
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0].folder, "/data/a/");
  EXPECT_EQ(kids[0].name, "a");
  EXPECT_EQ(kids[1].folder, "/data/z z/");
  EXPECT_EQ(kids[1].name, "z z");
  EXPECT_TRUE(child_folders_of("/data/", {"/data/"}).empty());

  EXPECT_EQ(parent_level("/a/b/c/"), "/a/b/");
  EXPECT_EQ(parent_level("/a/"), "/");  // one separator, not "//"
  EXPECT_EQ(parent_level("/"), "/");
}

TEST(ReviewLogic, CacheKeysCoverEveryFolderUpToTheRootOnce) {
  // Each folder brings its ancestors: /a/b gives /, /a/ and /a/b/. Keys end in a separator, though
  // the input does not, and come out sorted without duplicates.
  EXPECT_EQ(cache_keys_for({"/a/b", "/a", "/a/b", "/c"}),
            (std::vector<std::string>{"/", "/a/", "/a/b/", "/c/"}));
  EXPECT_EQ(cache_keys_for({"/"}), (std::vector<std::string>{"/"}));
  // No folders means no keys, not even the root.
  EXPECT_TRUE(cache_keys_for({}).empty());
  EXPECT_EQ(folder_part("/a/b.txt"), "/a");
  EXPECT_EQ(folder_part("/b.txt"), "/");
}

TEST(ReviewLogic, SortKeysCountSeparatorsAndCharacters) {
  // Class letter, then five digits of separator count and five of length: 3 separators and 12
  // characters here.
  EXPECT_EQ(sort_key('A', "/dup/a/x.txt"), "A0000300012");
  // Length counts characters, not bytes: 10 here, although the UTF-8 text takes 18 bytes.
  EXPECT_EQ(sort_key('B', "/数据/文件.txt"), "B0000200010");
  EXPECT_EQ(short_checksum("3fa" + std::string(122, '0') + "b2c"), "3fa..b2c");
  EXPECT_EQ(class_letter("/m/x", "/m/", ""), 'A');
  EXPECT_EQ(class_letter("/M/x", "/m/", ""), 'B');
  // The related folder wins over the master folder that contains it. An empty related folder, as
  // above, matches nothing.
  EXPECT_EQ(class_letter("/m/r/x", "/m/", "/m/r/"), 'C');
  EXPECT_EQ(class_letter("/o/x", "/m/", "/r/"), 'B');
}

TEST(ReviewLogic, GroupsAreOrderedAndLabelled) {
  const std::string h1 = "3fa" + std::string(122, '1') + "b2c";
  const std::string h2 = "abc" + std::string(122, '2') + "def";
  // Query order: by size, then checksum; within a checksum as the database gives it.
  std::vector<FileRow> rows = {
      {"/o/deep/er/x", h1, 1536}, {"/o/y", h1, 1536}, {"/m/x", h1, 1536}, {"/o/yy", h1, 1536},
      {"/m/b", h2, 10},           {"/m/a", h2, 10},
  };
  // Groups keep their query order; rows inside one are sorted by class, depth, then length. /m/a
  // and /m/b tie on all three and fall back to path order.
  auto out = group_rows(rows, "/m/", "");
  ASSERT_EQ(out.size(), 6u);
  // `id` is the 1-based position in the query result, not in the sorted list: /o/deep/er/x came
  // first, so it keeps 1 although it is shown fourth. Only a group's first row carries the size.
  const struct {
    const char* label;
    const char* path;
    int64_t id;
    char cls;
  } want[] = {
      {"1.5K ┬3fa..b2c", "/m/x", 3, 'A'}, {"├3fa..b2c", "/o/y", 2, 'B'},        {"├3fa..b2c", "/o/yy", 4, 'B'},
      {"└3fa..b2c", "/o/deep/er/x", 1, 'B'}, {"10 B ┬abc..def", "/m/a", 6, 'A'}, {"└abc..def", "/m/b", 5, 'A'},
  };
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].label, want[i].label) << i;
    EXPECT_EQ(out[i].path, want[i].path) << i;
    EXPECT_EQ(out[i].row_id, want[i].id) << i;
    EXPECT_EQ(out[i].cls, want[i].cls) << i;
  }
  // A group of one still gets the opening mark, not the closing one.
  auto single = group_rows({{"/m/only", h1, 5}}, "/m/", "");
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].label, "5 B ┬3fa..b2c");
}

TEST(ReviewLogic, QuickSelectionRulesPickTheRowsOfTheirClass) {
  std::vector<CleanFile> rows = {
      {"1 B ┬a..a", "/m/1", 1, 'A'}, {"├a..a", "/o/1", 2, 'B'}, {"└a..a", "/r/1", 3, 'C'},
      {"1 B ┬b..b", "/o/2", 4, 'B'}, {"└b..b", "/m/2", 5, 'A'},
  };
  // Only Toggle depends on this earlier selection: it inverts {1, 4} into {2, 3, 5}. Not1 leaves
  // out the first row of each group, and NotMaster takes class C as well as B.
  const std::set<int64_t> before{1, 4};
  const struct {
    Mode mode;
    std::vector<int64_t> selected;
  } cases[] = {
      {Mode::Not1, {2, 3, 5}},   {Mode::Master, {1, 5}}, {Mode::NotMaster, {2, 3, 4}},
      {Mode::Relative, {3}},     {Mode::None, {}},       {Mode::Toggle, {2, 3, 5}},
  };
  for (const auto& c : cases) EXPECT_EQ(apply_rule(c.mode, rows, before), c.selected) << static_cast<int>(c.mode);
  EXPECT_EQ(mode_from_name("NotMaster"), Mode::NotMaster);
  // An unknown name gives no mode rather than a default.
  EXPECT_FALSE(mode_from_name("All").has_value());
}
