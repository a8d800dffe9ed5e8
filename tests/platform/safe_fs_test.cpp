// Reaching files without links, holding, locking, comparing and removing
// them, on real trees with links, FIFOs and a second process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "fixtures/fixtures.h"
#include "platform/platform.h"
#include "platform/safe_fs.h"

using fixtures::TempDir;
using fixtures::write_file;
using platform::Expected;

namespace {

Expected expected_of(const std::string& p) {
  auto fi = platform::lstat_path(p);
  return fi ? Expected{fi->size, fi->mtime} : Expected{};
}

TEST(SafeFs, FolderWalksRefuseEveryLinkOnTheWay) {
  TempDir d;
  fixtures::make_dirs(d / "a/b/c");
  write_file(d / "a/file", "x");
  fixtures::symlink_to(d / "a/b", d / "a/lb");
  fixtures::symlink_to(d / "a", d / "la");
  struct Row {
    std::string path;
    int error;  // 0: opens
  };
  const Row rows[] = {
      {d / "a/b/c", 0},         {d / "a//b/c/", 0},      {"/", 0},
      {d / "a/lb", ENOTDIR},    {d / "la/b/c", ENOTDIR}, {d / "a/lb/c", ENOTDIR},
      {d / "a/file", ENOTDIR},  {d / "a/none", ENOENT},  {d / "a/b/../b", EINVAL},
      {d / "a/./b", EINVAL},    {"a/b", EINVAL},
  };
  for (auto walk : {platform::open_folder_nofollow, platform::open_folder_by_pieces}) {
    for (const Row& r : rows) {
      int e = 0;
      platform::Fd fd = walk(r.path, &e);
      EXPECT_EQ(static_cast<bool>(fd), r.error == 0) << r.path;
      if (r.error) {
        EXPECT_EQ(e, r.error) << r.path;
        continue;
      }
      struct stat a {}, b {};
      ASSERT_EQ(fstat(fd.get(), &a), 0);
      ASSERT_EQ(stat(r.path.c_str(), &b), 0);
      EXPECT_EQ(a.st_ino, b.st_ino) << r.path;
    }
  }
}

TEST(SafeFs, HoldsOnlyTheRegularFileOfTheRecord) {
  TempDir d;
  write_file(d / "f", "content");
  fixtures::set_mtime(d / "f", 1500000000.5);
  const Expected e = expected_of(d / "f");
  ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0644), 0);
  fixtures::make_dirs(d / "dir");
  fixtures::symlink_to(d / "f", d / "link");
  EXPECT_TRUE(platform::hold_regular_file(d / "f", e).has_value());
  EXPECT_FALSE(platform::hold_regular_file(d / "f", {e.size + 1, e.mtime}).has_value());
  EXPECT_FALSE(platform::hold_regular_file(d / "f", {e.size, e.mtime + 0.001}).has_value());
  for (const char* other : {"fifo", "dir", "link", "none"}) {
    const auto fi = platform::lstat_path(d / other);
    const Expected as_found = fi ? Expected{fi->size, fi->mtime} : e;
    EXPECT_FALSE(platform::hold_regular_file(d / other, as_found).has_value()) << other;
  }
}

TEST(SafeFs, StillHeldFailsOnceThePathNamesAnotherFile) {
  TempDir d;
  write_file(d / "f", "content");
  fixtures::set_mtime(d / "f", 1500000000.5);
  const Expected e = expected_of(d / "f");
  auto held = platform::hold_regular_file(d / "f", e);
  ASSERT_TRUE(held.has_value());
  EXPECT_TRUE(platform::still_held(*held, e));
  // The same name, content and time, but another file.
  std::filesystem::rename(d / "f", d / "moved");
  write_file(d / "f", "content");
  fixtures::set_mtime(d / "f", e.mtime);
  EXPECT_EQ(expected_of(d / "f").mtime, e.mtime);
  EXPECT_FALSE(platform::still_held(*held, e));
  // Back in place, then gone: a file without a name is no longer held.
  std::filesystem::rename(d / "moved", d / "f");
  EXPECT_TRUE(platform::still_held(*held, e));
  ASSERT_EQ(platform::unlink_held(*held), 0);
  EXPECT_FALSE(platform::exists(d / "f"));
  EXPECT_FALSE(platform::still_held(*held, e));
}

TEST(SafeFs, ComparesEveryByte) {
  TempDir d;
  std::string big(3 << 20, 'q');
  write_file(d / "a", big);
  write_file(d / "same", big);
  big.back() = 'r';
  write_file(d / "last", big);
  big.pop_back();
  write_file(d / "short", big);
  auto a = platform::hold_regular_file(d / "a", expected_of(d / "a"));
  ASSERT_TRUE(a.has_value());
  const std::pair<const char*, platform::Compare> rows[] = {{"same", platform::Compare::Same},
                                                            {"last", platform::Compare::Different},
                                                            {"short", platform::Compare::Different}};
  for (const auto& [name, want] : rows) {
    auto b = platform::hold_regular_file(d / name, expected_of(d / name));
    ASSERT_TRUE(b.has_value());
    int64_t seen = 0;
    EXPECT_EQ(platform::compare_content(*a, *b, [&](int64_t n) { return (seen += n) > 0; }), want) << name;
    if (want == platform::Compare::Same) {
      EXPECT_EQ(seen, 3 << 20);
    }
  }
  // The block callback can end a comparison.
  auto same = platform::hold_regular_file(d / "same", expected_of(d / "same"));
  EXPECT_EQ(platform::compare_content(*a, *same, [](int64_t) { return false; }), platform::Compare::Failed);
}

TEST(SafeFs, ALockHeldByAnotherProcessIsWaitedForThenGivenUp) {
  TempDir d;
  write_file(d / "f", "content");
  write_file(d / "g", "content");
  const Expected ef = expected_of(d / "f"), eg = expected_of(d / "g");
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(done[1]);  // the test's end closing, however it ends, lets it go
    auto held = platform::hold_regular_file(d / "g", eg);
    platform::FileLocks locks;
    char c = held && locks.lock({&*held}, 1) ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  close(ready[1]);
  close(done[0]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  auto f = platform::hold_regular_file(d / "f", ef);
  auto g = platform::hold_regular_file(d / "g", eg);
  ASSERT_TRUE(f && g);
  {
    platform::FileLocks locks;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(locks.lock({&*f, &*g}, 0.2));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
  }
  // Given up without keeping the other lock: another holder can take it.
  {
    auto f2 = platform::hold_regular_file(d / "f", ef);
    ASSERT_TRUE(f2.has_value());
    platform::FileLocks other;
    EXPECT_TRUE(other.lock({&*f2}, 0));
  }
  close(done[1]);
  close(ready[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  platform::FileLocks locks;
  EXPECT_TRUE(locks.lock({&*g, &*f}, 1));
}

TEST(SafeFs, MovesNeverReplaceAndRemovesOnlyEmptyFoldersReachedWithoutLinks) {
  TempDir d;
  write_file(d / "src", "source");
  write_file(d / "dst/taken", "keep");
  const Expected e = expected_of(d / "src");
  auto held = platform::hold_regular_file(d / "src", e);
  ASSERT_TRUE(held.has_value());
  platform::Fd to = platform::open_folder_handle(d / "dst");
  ASSERT_TRUE(static_cast<bool>(to));
  EXPECT_TRUE(platform::name_taken(to.get(), "taken"));
  EXPECT_EQ(platform::move_held_no_replace(*held, e, to.get(), "taken", nullptr), EEXIST);
  EXPECT_TRUE(platform::exists(d / "src"));
  EXPECT_EQ(platform::move_held_no_replace(*held, e, to.get(), "new", nullptr), 0);
  EXPECT_FALSE(platform::exists(d / "src"));
  EXPECT_TRUE(platform::exists(d / "dst/new"));

  fixtures::make_dirs(d / "real/empty");
  fixtures::make_dirs(d / "full/sub");
  fixtures::symlink_to(d / "real", d / "linked");
  fixtures::symlink_to(d / "real/empty", d / "real/link_to_empty");
  EXPECT_EQ(platform::remove_empty_folder_nofollow(d / "linked/empty"), ENOTDIR);
  EXPECT_EQ(platform::remove_empty_folder_nofollow(d / "real/link_to_empty"), ELOOP);
  EXPECT_EQ(platform::remove_empty_folder_nofollow(d / "full"), ENOTEMPTY);
  EXPECT_EQ(platform::remove_empty_folder_nofollow(d / "gone"), ENOENT);
  EXPECT_TRUE(platform::exists(d / "real/empty"));
  EXPECT_TRUE(platform::exists(d / "real/link_to_empty"));
  EXPECT_TRUE(platform::exists(d / "full/sub"));
  EXPECT_EQ(platform::remove_empty_folder_nofollow(d / "real/empty/"), 0);
  EXPECT_FALSE(platform::exists(d / "real/empty"));
}

}  // namespace
