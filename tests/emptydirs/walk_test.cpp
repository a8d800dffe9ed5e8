// The empty-folder walk on real trees, without the window.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "ed_support.h"
#include "emptydirs/walk.h"
#include "fixtures/fixtures.h"
#include "platform/folder_listing.h"
#include "platform/platform.h"

using emptydirs::EmptyDir;
using emptydirs::walk_empty_folders;
using emptydirs::WalkEvents;
using fixtures::make_dirs;
using fixtures::TempDir;
using fixtures::write_file;

namespace {

// While alive, this thread's file access is checked as user "nobody"'s,
// also when the tests run as root (for any other user it changes nothing).
class AsOrdinaryUser {
 public:
  AsOrdinaryUser() : before_(setfsuid(65534)) {}
  ~AsOrdinaryUser() { setfsuid(before_); }
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

 private:
  int before_;
};

struct Walk {
  std::vector<EmptyDir> found;
  int64_t visited = 0;
  std::vector<std::string> failed;
  std::vector<int64_t> progress;
  WalkEvents events() {
    WalkEvents ev;
    ev.failed = [this](const std::string& p) { failed.push_back(p); };
    ev.progress = [this](int64_t v) { progress.push_back(v); };
    return ev;
  }
  void run(const std::string& folder) { walk_empty_folders(folder, found, visited, events()); }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& d : found) out.push_back(d.path);
    return out;
  }
};

bool really_empty(const std::string& path) { return platform::list_folder_nofollow(path).entries.empty(); }

}  // namespace

// Each case builds a tree below a marked folder "m" and names the empty
// folders expected, in walk order where the order is fixed by nesting.
struct TreeCase {
  const char* name;
  std::vector<std::string> folders;  // created below m
  std::vector<std::string> files;    // created below m
  std::vector<std::string> expected; // below m; "" is m itself
  int64_t entries;                   // entries counted
};

void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

class WalkTreeTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(WalkTreeTest, ReportsExactlyTheEmptyFolders) {
  const TreeCase& c = GetParam();
  TempDir t;
  make_dirs(t / "m");
  for (const auto& f : c.folders) make_dirs(t / ("m/" + f));
  for (const auto& f : c.files) write_file(t / ("m/" + f), "x");
  Walk w;
  w.run(t.path() + "/m/");
  std::vector<std::string> expected;
  for (const auto& e : c.expected) expected.push_back(e.empty() ? t / "m" : t / ("m/" + e));
  auto got = w.paths();
  // Siblings come in the order the file system lists them; compare as sets
  // here and check nesting order separately.
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(w.visited, c.entries);
  EXPECT_TRUE(w.failed.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Trees, WalkTreeTest,
    ::testing::Values(
        TreeCase{"marked_folder_itself_empty", {}, {}, {""}, 0},
        TreeCase{"only_empty_child_reported", {"B"}, {}, {"B"}, 1},
        TreeCase{"hidden_file_is_content", {"H"}, {"H/.hidden"}, {}, 2},
        TreeCase{"folder_of_empty_folders", {"A/x", "A/y/z"}, {}, {"A/x", "A/y/z"}, 4},
        TreeCase{"mixed", {"a", "b/c", "d/e"}, {"b/f.txt", "top.txt"}, {"a", "b/c", "d/e"}, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Walk, NestedEmptyFoldersComeBeforeLaterSiblingsOfTheirAncestor) {
  TempDir t;
  make_dirs(t / "m/deep/er/est");
  Walk w;
  w.run(t.path() + "/m/");
  ASSERT_EQ(w.paths(), std::vector<std::string>{t / "m/deep/er/est"});
}

TEST(Walk, LinksAreCountedButNeverEntered) {
  TempDir t;
  make_dirs(t / "m/inner/empty");
  make_dirs(t / "outside/empty_out");
  make_dirs(t / "m/holder");
  fixtures::symlink_to(t / "outside", t / "m/holder/to_outside");
  fixtures::symlink_to(t / "m/inner", t / "m/linkholder_target_inner");
  make_dirs(t / "m/broken_holder");
  fixtures::symlink_to(t / "nowhere", t / "m/broken_holder/dangling");
  Walk w;
  w.run(t.path() + "/m/");
  auto got = w.paths();
  std::sort(got.begin(), got.end());
  // Neither the folder behind a link nor the folders holding links are empty.
  EXPECT_EQ(got, std::vector<std::string>{t / "m/inner/empty"});
  // m: inner, holder, link, broken_holder; inner: empty; holder: link; broken_holder: link.
  EXPECT_EQ(w.visited, 7);
  EXPECT_TRUE(w.failed.empty());
}

TEST(Walk, MarkedFolderThatIsGoneOrALinkFails) {
  TempDir t;
  make_dirs(t / "real/empty");
  fixtures::symlink_to(t / "real", t / "marked");
  Walk w;
  EXPECT_THROW(w.run(t / "missing/"), std::exception);
  // A marked folder replaced by a link would lead the walk out of it.
  EXPECT_THROW(w.run(t.path() + "/marked/"), std::exception);
  EXPECT_TRUE(w.found.empty());
}

TEST(Walk, SubFolderThatCannotBeListedIsLoggedCountedAndNotEmpty) {
  TempDir t;
  make_dirs(t / "m/open");
  make_dirs(t / "m/chain");
  std::string unlistable = ed_support::make_unlistable_folder(t / "m/chain");
  Walk w;
  w.run(t.path() + "/m/");
  ed_support::remove_chain(t / "m/chain");
  EXPECT_EQ(w.failed, std::vector<std::string>{unlistable});
  // The folder holding the failed one is not empty, nor are its ancestors.
  EXPECT_EQ(w.paths(), std::vector<std::string>{t / "m/open"});
  EXPECT_GT(w.visited, 2);
}

TEST(Walk, UnreadableSubFolderIsLoggedAndNotEmpty) {
  TempDir t;
  make_dirs(t / "m/locked");
  for (const std::string& open_to_all : {t.path(), t / "m"}) chmod(open_to_all.c_str(), 0755);
  chmod((t / "m/locked").c_str(), 0);
  Walk w;
  {
    // Root may read every folder: the walk runs with an ordinary user's
    // file access, as it would for a user.
    AsOrdinaryUser user;
    int fd = ::open((t / "m/locked").c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) ::close(fd);
    ASSERT_LT(fd, 0) << "the folder must be unreadable for the walk";
    w.run(t.path() + "/m/");
  }
  EXPECT_EQ(w.failed, std::vector<std::string>{t / "m/locked"});
  EXPECT_TRUE(w.found.empty());
  EXPECT_EQ(w.visited, 1);
}

TEST(Walk, ReportsModificationTimeOfTheEmptyFolder) {
  TempDir t;
  make_dirs(t / "m/e");
  fixtures::set_mtime(t / "m/e", 1700000000.25);
  Walk w;
  w.run(t.path() + "/m/");
  ASSERT_EQ(w.found.size(), 1u);
  EXPECT_DOUBLE_EQ(w.found[0].mtime, 1700000000.25);
}

TEST(Walk, ProgressEveryThousandEntriesCountedOverSeveralFolders) {
  TempDir t;
  for (int i = 0; i < 700; ++i) make_dirs(t / ("a/" + std::to_string(i)));
  for (int i = 0; i < 700; ++i) make_dirs(t / ("b/" + std::to_string(i)));
  Walk w;
  w.run(t.path() + "/a/");
  EXPECT_TRUE(w.progress.empty());
  w.run(t.path() + "/b/");
  EXPECT_EQ(w.progress, std::vector<int64_t>{1000});
  EXPECT_EQ(w.visited, 1400);
  EXPECT_EQ(w.found.size(), 1400u);
}

TEST(Walk, StopLeavesEveryOpenFolderAndNeverReportsAFolderWithContent) {
  TempDir t;
  // Many small folders, each holding one empty folder, so a stop lands in
  // the middle of folders that have content.
  for (int i = 0; i < 800; ++i) make_dirs(t / ("m/p" + std::to_string(i) + "/e"));
  Walk w;
  bool stop = false;
  WalkEvents ev = w.events();
  ev.stop_requested = [&] { return stop; };
  ev.progress = [&](int64_t) { stop = true; };
  walk_empty_folders(t.path() + "/m/", w.found, w.visited, ev);
  // Entries alternate e, p<i>: the 1000th is p499, counted in m, which then
  // sees the stop before its next entry.
  EXPECT_EQ(w.visited, 1000);
  EXPECT_EQ(w.found.size(), 500u);
  for (const auto& d : w.found) EXPECT_TRUE(really_empty(d.path)) << d.path;
}

TEST(Walk, StopBeforeTheFirstEntryDoesNotMakeAFolderEmpty) {
  TempDir t;
  make_dirs(t / "m/sub");
  Walk w;
  WalkEvents ev = w.events();
  ev.stop_requested = [] { return true; };
  walk_empty_folders(t.path() + "/m/", w.found, w.visited, ev);
  EXPECT_TRUE(w.found.empty());
  EXPECT_EQ(w.visited, 0);
}

TEST(Walk, AwkwardNamesComeBackByteForByte) {
  TempDir t;
  const std::vector<std::string> names = {"with space", "brace{x}[y]$z", "new\nline", "back\\slash",
                                          "per%cent_under", "-dash", "中文目录", "bad\xff\xfe" "bytes",
                                          "quote\"'", "semi;colon"};
  for (const auto& n : names) make_dirs(t / ("m/" + n));
  Walk w;
  w.run(t.path() + "/m/");
  auto got = w.paths();
  std::vector<std::string> expected;
  for (const auto& n : names) expected.push_back(t / ("m/" + n));
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

TEST(FolderListing, BreaksOnLinkInLastPieceEvenWithTrailingSeparator) {
  TempDir t;
  make_dirs(t / "real");
  write_file(t / "real/f", "x");
  fixtures::symlink_to(t / "real", t / "link");
  EXPECT_EQ(platform::list_folder_nofollow(t / "real/").entries.size(), 1u);
  EXPECT_THROW(platform::list_folder_nofollow(t / "link"), std::system_error);
  EXPECT_THROW(platform::list_folder_nofollow(t / "link/"), std::system_error);
  EXPECT_THROW(platform::list_folder_nofollow(t / "real/f"), std::system_error);
}
