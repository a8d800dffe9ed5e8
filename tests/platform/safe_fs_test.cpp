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
#include <functional>
#include <memory>
#include <algorithm>
#include <sys/file.h>

#include "fixtures/fixtures.h"
#include "platform/platform.h"
#include "platform/safe_fs.h"

using fixtures::TempDir;
using fixtures::write_file;
using platform::Expected;

namespace {

// Uses lstat, so a link is described by its own size and time and not by its target's. A missing
// path gives a default record instead of an error.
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
  // Doubled and trailing separators are accepted. A link gives ENOTDIR wherever it stands, in the
  // last piece as well as on the way, the same as a plain file. Dot pieces and relative paths are
  // refused with EINVAL, even where "a/b/../b" would lead to an existing folder.
  const Row rows[] = {
      {d / "a/b/c", 0},         {d / "a//b/c/", 0},      {"/", 0},
      {d / "a/lb", ENOTDIR},    {d / "la/b/c", ENOTDIR}, {d / "a/lb/c", ENOTDIR},
      {d / "a/file", ENOTDIR},  {d / "a/none", ENOENT},  {d / "a/b/../b", EINVAL},
      {d / "a/./b", EINVAL},    {"a/b", EINVAL},
  };
  // Both walks are held to one table, error numbers included, so callers see no difference between
  // them.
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
      // The opened handle has to be the very folder that the path names, so inode numbers are
      // compared and not just success.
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
  // Size and time both have to match the record: one byte more or one millisecond later is already
  // another file.
  EXPECT_FALSE(platform::hold_regular_file(d / "f", {e.size + 1, e.mtime}).has_value());
  EXPECT_FALSE(platform::hold_regular_file(d / "f", {e.size, e.mtime + 0.001}).has_value());
  for (const char* other : {"fifo", "dir", "link", "none"}) {
    const auto fi = platform::lstat_path(d / other);
    // Each entry is offered with its own size and time, so the record matches and only its kind
    // can be the reason for the refusal. The missing one has no data and borrows the record of
    // "f". Opening a FIFO for reading normally waits for a writer, and there is none here, so a
    // hold that waited would hang the test.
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
  // Shows that the time really is equal. With the same size too, the refusal that follows can only
  // come from the path naming a different file.
  EXPECT_EQ(expected_of(d / "f").mtime, e.mtime);
  EXPECT_FALSE(platform::still_held(*held, e));
  // Back in place, then gone: a file without a name is no longer held.
  std::filesystem::rename(d / "moved", d / "f");
  // The handle stayed on the first file throughout, so it counts as held again as soon as its name
  // leads back to it.
  EXPECT_TRUE(platform::still_held(*held, e));
  platform::ReadLease lease;
  // A removal is given a lease on the file. The confirmation and the journal can be left out, as
  // the null arguments show.
  ASSERT_EQ(lease.take(*held), 0);
  ASSERT_EQ(platform::remove_held(*held, e, lease, nullptr, nullptr), 0);
  EXPECT_FALSE(platform::exists(d / "f"));
  EXPECT_FALSE(platform::still_held(*held, e));
}

TEST(SafeFs, ComparesEveryByte) {
  TempDir d;
  std::string big(3 << 20, 'q');
  write_file(d / "a", big);
  write_file(d / "same", big);
  // Only the last of the 3,145,728 bytes differs, so a comparison that stopped early would wrongly
  // report Same.
  big.back() = 'r';
  write_file(d / "last", big);
  // Dropping the changed byte leaves 3,145,727 times 'q', an exact beginning of "a". Only the
  // length tells the two apart.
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
    // The callback gets the bytes done since its last call and returns true to go on. The sum is
    // checked only for equal files, where the whole content has to be read; a difference may end
    // the work sooner.
    EXPECT_EQ(platform::compare_content(*a, *b, [&](int64_t n) { return (seen += n) > 0; }), want) << name;
    if (want == platform::Compare::Same) {
      EXPECT_EQ(seen, 3 << 20);
    }
  }
  // The block callback can end a comparison.
  auto same = platform::hold_regular_file(d / "same", expected_of(d / "same"));
  // The two files are equal, yet an ended comparison gives Failed: a caller must not take an
  // unfinished one for Same.
  EXPECT_EQ(platform::compare_content(*a, *same, [](int64_t) { return false; }), platform::Compare::Failed);
}

TEST(SafeFs, ALockHeldByAnotherProcessIsWaitedForThenGivenUp) {
  TempDir d;
  write_file(d / "f", "content");
  write_file(d / "g", "content");
  const Expected ef = expected_of(d / "f"), eg = expected_of(d / "g");
  // One pipe brings the child's verdict, the other keeps the child, and with it the lock, alive
  // until the test closes its end.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  // The fork comes before this process opens "f" or "g", so the child locks "g" through a handle
  // of its own.
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(done[1]);  // the test's end closing, however it ends, lets it go
    auto held = platform::hold_regular_file(d / "g", eg);
    platform::FileLocks locks;
    char c = held && locks.lock({&*held}, 1) ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    // Leaves without running the test's destructors in the child, so the temporary folder's object
    // and the test framework are cleaned up in the parent alone.
    _exit(0);
  }
  // If this copy of the write end stayed open, a child that died early would leave the read below
  // waiting, since the end of the pipe would never be seen.
  close(ready[1]);
  close(done[0]);
  char c = 0;
  // The byte arrives after the child has tried for its lock, so from here on "g" is known to be
  // taken.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  auto f = platform::hold_regular_file(d / "f", ef);
  auto g = platform::hold_regular_file(d / "g", eg);
  ASSERT_TRUE(f && g);
  {
    platform::FileLocks locks;
    const auto t0 = std::chrono::steady_clock::now();
    // "f" is free and "g" is not, so the pair can't be had. The limit is in seconds: 0.2 has to be
    // waited out in full, which the next line checks as 200 ms.
    EXPECT_FALSE(locks.lock({&*f, &*g}, 0.2));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
  }
  // Given up without keeping the other lock: another holder can take it.
  {
    auto f2 = platform::hold_regular_file(d / "f", ef);
    ASSERT_TRUE(f2.has_value());
    platform::FileLocks other;
    // A limit of 0 leaves no time to wait, so "f" has to be free already. That "f" is still held
    // open above does not count as a lock.
    EXPECT_TRUE(other.lock({&*f2}, 0));
  }
  // Closing this end lets the child's read return, and the child exits. Only after it has been
  // waited for is "g" sure to be free for the last attempt.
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
  // The results are error numbers, with 0 for success. After EEXIST the source still has its name,
  // so the same held file can be moved again under a free one.
  EXPECT_EQ(platform::move_held_no_replace(*held, e, to.get(), "taken", nullptr), EEXIST);
  EXPECT_TRUE(platform::exists(d / "src"));
  EXPECT_EQ(platform::move_held_no_replace(*held, e, to.get(), "new", nullptr), 0);
  EXPECT_FALSE(platform::exists(d / "src"));
  EXPECT_TRUE(platform::exists(d / "dst/new"));

  fixtures::make_dirs(d / "real/empty");
  fixtures::make_dirs(d / "full/sub");
  fixtures::symlink_to(d / "real", d / "linked");
  fixtures::symlink_to(d / "real/empty", d / "real/link_to_empty");
  // Where the link stands decides the error: on the way to the folder it is ENOTDIR, as the last
  // piece it is ELOOP, although both paths lead to an empty folder.
  EXPECT_EQ(platform::remove_empty_folder_nofollow(d / "linked/empty"), ENOTDIR);
  EXPECT_EQ(platform::remove_empty_folder_nofollow(d / "real/link_to_empty"), ELOOP);
  EXPECT_EQ(platform::remove_empty_folder_nofollow(d / "full"), ENOTEMPTY);
  EXPECT_EQ(platform::remove_empty_folder_nofollow(d / "gone"), ENOENT);
  EXPECT_TRUE(platform::exists(d / "real/empty"));
  EXPECT_TRUE(platform::exists(d / "real/link_to_empty"));
  EXPECT_TRUE(platform::exists(d / "full/sub"));
  // The same folder that survived the refusals above goes once it is named without links. A
  // trailing separator does no harm.
  EXPECT_EQ(platform::remove_empty_folder_nofollow(d / "real/empty/"), 0);
  EXPECT_FALSE(platform::exists(d / "real/empty"));
}

// A file that can't be opened reads as an empty string, so this alone doesn't tell an empty file
// from a missing one.
std::string read_all(const std::string& p) {
  std::string out;
  if (FILE* f = std::fopen(p.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

// A removal against a folder that changes at each of its moments: whatever
// comes under the file's name is never what is removed, and what was held
// goes only when nothing refused.
TEST(SafeFs, RemovalTakesOnlyTheHeldFileOutOfItsName) {
  struct Row {
    const char* name;
    platform::RemovalMoment at;
    bool confirm;
    int result;
    const char* left;  // what the name holds afterwards ("" for nothing)
  };
  // A removal first takes the file out of its name, then asks for confirmation, then unlinks. A
  // replacement before the take-out gives ESTALE and stays. One that comes after it also stays,
  // but the old file is already out of the way and goes, hence 0. A refused confirmation puts the
  // old file back. Both texts have 11 bytes, so size can't tell them apart.
  const Row rows[] = {
      {"untouched", platform::RemovalMoment::BeforeTakeOut, true, 0, ""},
      {"replaced before the take-out", platform::RemovalMoment::BeforeTakeOut, true, ESTALE, "new version"},
      {"replaced after the take-out", platform::RemovalMoment::BeforeUnlink, true, 0, "new version"},
      {"copy gone after the take-out", platform::RemovalMoment::BeforeUnlink, false, 77, "old version"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir d;
    write_file(d / "f", "old version");
    const Expected e = expected_of(d / "f");
    auto held = platform::hold_regular_file(d / "f", e);
    ASSERT_TRUE(held.has_value());
    platform::ReadLease lease;
    ASSERT_EQ(lease.take(*held), 0);
    // The row's name steers the test: only rows with "replaced" in it swap the file, so renaming a
    // row can change what it checks.
    const bool replace = std::string(r.name).find("replaced") != std::string::npos;
    // The callback refers to this round's row and folder, so it has to be unset before they go out
    // of scope.
    platform::set_removal_seam([&](platform::RemovalMoment m, const platform::HeldFile&) {
      if (m != r.at || !replace) return;
      // As an editor saves: a new file renamed over the name.
      write_file(d / "new", "new version");
      std::filesystem::rename(d / "new", d / "f");
    });
    platform::RemovalJournal journal(d / "journal");
    // The confirmation answers 0 to go on. Any other number stops the removal and comes back
    // unchanged as its result, here 77.
    const int got = platform::remove_held(*held, e, lease, [&] { return r.confirm ? 0 : 77; }, &journal);
    platform::set_removal_seam(nullptr);
    EXPECT_EQ(got, r.result);
    EXPECT_EQ(platform::exists(d / "f") ? read_all(d / "f") : "", r.left);
    // Whatever the outcome, no file may be left behind under the temporary name. The journal has
    // noted the folder in every case, the refused ones included.
    EXPECT_FALSE(platform::exists(d / (platform::kRemovingPrefix + "f")));
    EXPECT_EQ(journal.folders(), (std::vector<std::string>{d.path()}));
  }
}

TEST(SafeFs, AFileOpenForWritingIsNotRemovedAndAWriterThatOpensItBreaksTheLease) {
  TempDir d;
  write_file(d / "f", "content");
  const Expected e = expected_of(d / "f");
  {
    int w = ::open((d / "f").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(w, 0);
    auto held = platform::hold_regular_file(d / "f", e);
    ASSERT_TRUE(held.has_value());
    platform::ReadLease lease;
    // A read lease can't be had while somebody has the file open for writing. The removal then
    // refuses with the same code, as it is handed a lease that was never obtained.
    EXPECT_EQ(lease.take(*held), platform::kOpenForWriting);
    EXPECT_EQ(platform::remove_held(*held, e, lease, nullptr, nullptr), platform::kOpenForWriting);
    ::close(w);
  }
  EXPECT_TRUE(platform::exists(d / "f"));
  // A writer that opens the file once the lease is had waits for it; the
  // holder sees the break and removes nothing.
  auto held = platform::hold_regular_file(d / "f", e);
  ASSERT_TRUE(held.has_value());
  // Kept behind a pointer so that the lease can be given up further down while the held file lives
  // on.
  auto lease = std::make_unique<platform::ReadLease>();
  ASSERT_EQ(lease->take(*held), 0);
  EXPECT_TRUE(lease->intact());
  pid_t pid = fork();
  if (pid == 0) {
    // This open waits in the kernel until the lease is released. The child reports through its
    // exit code, 0 only if all 5 bytes were written.
    int w = ::open((d / "f").c_str(), O_WRONLY | O_APPEND);
    _exit(w >= 0 && write(w, " more", 5) == 5 ? 0 : 1);
  }
  // The break reaches this process at some point after the child's open, so it is polled for, 2000
  // times with 1 ms between.
  for (int i = 0; i < 2000 && lease->intact(); ++i) usleep(1000);
  EXPECT_FALSE(lease->intact());
  EXPECT_EQ(platform::remove_held(*held, e, *lease, nullptr, nullptr), platform::kOpenForWriting);
  // The lease has to go before the child is waited for, since the child is itself waiting for the
  // lease.
  lease.reset();
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The writer's text was added to the original content, so the refused removal had left the file
  // under its name.
  EXPECT_EQ(read_all(d / "f"), "content more");
}

TEST(SafeFs, LeftoversGetTheirNamesBackAndPartialsGoUnlessARunningCopyHoldsThem) {
  TempDir d;
  const std::string hidden = platform::kRemovingPrefix;
  // A leftover's name is the prefix followed by the original name. "free" can go back, "taken"
  // finds its name in use, and "held" is still locked by somebody.
  write_file(d / (hidden + "free"), "a");
  write_file(d / (hidden + "taken"), "b");
  write_file(d / "taken", "other");
  write_file(d / (hidden + "held"), "c");
  int h = ::open((d / (hidden + "held")).c_str(), O_RDONLY);
  // The lock belongs to this opening of the file and not to the process, so it also stands against
  // another opening from here and can play a second running copy.
  ASSERT_EQ(flock(h, LOCK_EX), 0);
  auto found = platform::restore_leftovers(d.path());
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& l : found) got.emplace_back(l.original, l.restored);
  std::sort(got.begin(), got.end());
  // "taken" is reported but not restored, and both of its files keep their content. "held" isn't
  // reported at all. The list is sorted first, so the order of discovery doesn't matter.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{d / "free", true}, {d / "taken", false}}));
  EXPECT_EQ(read_all(d / "free"), "a");
  EXPECT_EQ(read_all(d / "taken"), "other");
  EXPECT_EQ(read_all(d / (hidden + "taken")), "b");
  EXPECT_TRUE(platform::exists(d / (hidden + "held")));
  ::close(h);

  write_file(d / (platform::kPartialPrefix + "1-0"), "partial");
  write_file(d / (platform::kPartialPrefix + "2-0"), "being written");
  int w = ::open((d / (platform::kPartialPrefix + "2-0")).c_str(), O_WRONLY);
  ASSERT_EQ(flock(w, LOCK_EX), 0);
  platform::Fd folder = platform::open_folder_handle(d.path());
  // The count covers only what was removed: "1-0" goes, while "2-0" is locked and stays. The
  // leftovers of "taken" and "held" are still in the folder and aren't counted.
  EXPECT_EQ(platform::remove_stale_partials(folder.get()), 1);
  EXPECT_FALSE(platform::exists(d / (platform::kPartialPrefix + "1-0")));
  EXPECT_TRUE(platform::exists(d / (platform::kPartialPrefix + "2-0")));
  ::close(w);
}

}  // namespace
