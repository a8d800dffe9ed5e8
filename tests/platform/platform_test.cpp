// The operating-system seam: real paths, prefixes and the move that never
// replaces, on real files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "fixtures/fixtures.h"
#include "platform/platform.h"

using fixtures::TempDir;
using fixtures::write_file;

namespace {
// Reads in binary so that bytes compare exactly. A file that cannot be opened gives an empty
// string, so the callers compare with text that is not empty.
std::string content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

TEST(Platform, RealPathResolvesLinksAlsoWhenBroken) {
  TempDir d;
  fixtures::make_dirs(d / "real/sub");
  fixtures::symlink_to(d / "real", d / "link");
  // The target is never created, so the link dangles, and the path it names must still come back.
  fixtures::symlink_to(d / "gone/target", d / "broken");
  EXPECT_EQ(platform::real_path(d / "link/sub"), d / "real/sub");
  EXPECT_EQ(platform::real_path(d / "broken"), d / "gone/target");
  // The dot is dropped and ".." steps back out of sub, which leaves d/real.
  EXPECT_EQ(platform::real_path(d / "real/./sub/.."), d / "real");
}

TEST(Platform, PrefixAndSeparatorRules) {
  EXPECT_TRUE(platform::path_has_prefix("/data/x/", "/data/"));
  // A match in the middle of the path does not count, and on the next line neither does one that
  // differs in case.
  EXPECT_FALSE(platform::path_has_prefix("/mnt/data/x/", "/data/"));
  EXPECT_FALSE(platform::path_has_prefix("/Data/x/", "/data/"));
  EXPECT_EQ(platform::with_separator("/"), "/");
  EXPECT_EQ(platform::with_separator("/a"), "/a/");
  EXPECT_EQ(platform::parent_folder("/a"), "/");
  // The trailing separator does not make an empty last piece: the parent of "/a/b/" is "/a", not
  // "/a/b".
  EXPECT_EQ(platform::parent_folder("/a/b/"), "/a");
}

TEST(Platform, TrailingSeparatorAndLastPiece) {
  struct Case {
    const char* path;
    const char* without;
    const char* base;
  };
  // The root keeps its one separator and has an empty base name. Elsewhere repeated trailing
  // separators go together, so "/a//" gives "/a" and "a".
  const Case cases[] = {
      {"/", "/", ""}, {"//", "/", ""}, {"/a", "/a", "a"}, {"/a/", "/a", "a"}, {"/a//", "/a", "a"}, {"a", "a", "a"},
      {"/a/b c/", "/a/b c", "b c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::without_trailing_separator(c.path), c.without);
    EXPECT_EQ(platform::base_name(c.path), c.base);
  }
}

TEST(Platform, MoveNeverReplacesAnExistingEntry) {
  TempDir d;
  write_file(d / "src", "source");
  write_file(d / "dst", "keep");
  // The result is an error text and empty means success, so a text that is not empty is the
  // refusal expected here.
  EXPECT_FALSE(platform::move_file_no_replace(d / "src", d / "dst").empty());
  EXPECT_EQ(content(d / "src"), "source");
  EXPECT_EQ(content(d / "dst"), "keep");
  EXPECT_TRUE(platform::move_file_no_replace(d / "src", d / "new").empty());
  EXPECT_FALSE(platform::exists(d / "src"));
  EXPECT_EQ(content(d / "new"), "source");
}

TEST(Platform, MoveAcrossFileSystemsCopiesThenRemovesTheSource) {
  struct stat a {}, b {};
  if (stat("/dev/shm", &b) != 0) GTEST_SKIP() << "no /dev/shm";
  TempDir d;
  ASSERT_EQ(stat(d.path().c_str(), &a), 0);
  // On one file system a plain rename would do, and the copying path would go untested.
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "temporary folder and /dev/shm share a file system";
  std::string big(3 << 20, 'x');
  big[12345] = 'y';
  write_file(d / "big", big);
  fixtures::set_mtime(d / "big", 1500000000.25);
  // The process number keeps test runs that overlap from using the same name.
  const std::string target = "/dev/shm/tamsel-move-test-" + std::to_string(getpid());
  write_file(target, "keep");
  EXPECT_FALSE(platform::move_file_no_replace(d / "big", target).empty());
  EXPECT_EQ(content(target), "keep");
  ASSERT_EQ(platform::remove_file(target), "");
  EXPECT_EQ(platform::move_file_no_replace(d / "big", target), "");
  EXPECT_FALSE(platform::exists(d / "big"));
  EXPECT_EQ(content(target), big);
  auto fi = platform::lstat_path(target);
  ASSERT_TRUE(fi.has_value());
  // A double near 1.5e9 resolves about 2.4e-7 seconds, so a microsecond of tolerance still shows a
  // lost fraction of .25.
  EXPECT_NEAR(fi->mtime, 1500000000.25, 1e-6);
  // The target lies outside the temporary folder and has to be removed by hand.
  platform::remove_file(target);
}
