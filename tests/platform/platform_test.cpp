// The operating-system seam: real paths, prefixes and the move that never
// replaces, on real files; the launcher, with a fake xdg-open.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixtures/fixtures.h"
#include "platform/platform.h"

using fixtures::TempDir;
using fixtures::write_file;

namespace {
// Reads in binary so the bytes come back unchanged. A file that can't be opened gives an empty
// string, the same as an empty file, so callers that care about the difference check existence
// separately.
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
  // Neither "gone" nor "gone/target" exists, so the path can only be found by reading the link
  // itself and not by opening what it names.
  fixtures::symlink_to(d / "gone/target", d / "broken");
  EXPECT_EQ(platform::real_path(d / "link/sub"), d / "real/sub");
  EXPECT_EQ(platform::real_path(d / "broken"), d / "gone/target");
  // Dots are resolved too: "real/./sub/.." goes down into sub and back up, which leaves "real"
  // without a trailing separator.
  EXPECT_EQ(platform::real_path(d / "real/./sub/.."), d / "real");
}

TEST(Platform, PrefixAndSeparatorRules) {
  EXPECT_TRUE(platform::path_has_prefix("/data/x/", "/data/"));
  // The prefix has to match from the first character: "/mnt/data/x/" contains "/data/", but only
  // in the middle. The next check shows that case counts as well.
  EXPECT_FALSE(platform::path_has_prefix("/mnt/data/x/", "/data/"));
  EXPECT_FALSE(platform::path_has_prefix("/Data/x/", "/data/"));
  EXPECT_EQ(platform::with_separator("/"), "/");
  EXPECT_EQ(platform::with_separator("/a"), "/a/");
  EXPECT_EQ(platform::parent_folder("/a"), "/");
  EXPECT_EQ(platform::parent_folder("/a/b/"), "/a");
}

TEST(Platform, TrailingSeparatorAndLastPiece) {
  struct Case {
    const char* path;
    const char* without;
    const char* base;
  };
  // The root is the edge case: it keeps its single separator and has an empty last piece, and "//"
  // is reduced to it. Elsewhere every trailing separator goes, so "/a//" gives "/a" and "a".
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
  // The move reports by text: empty means it was done, anything else is an error. A refused move
  // must leave both the source and the entry in its way untouched.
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
  // A rename can't cross file systems, so the copying path is only reached when the two device
  // numbers differ. Otherwise the test would pass without having run it.
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "temporary folder and /dev/shm share a file system";
  std::string big(3 << 20, 'x');
  // One odd byte at offset 12345 of the 3,145,728 makes a block that is lost, repeated or
  // misplaced near it show up in the comparison.
  big[12345] = 'y';
  write_file(d / "big", big);
  fixtures::set_mtime(d / "big", 1500000000.25);
  const std::string target = "/dev/shm/tamsel-move-test-" + std::to_string(getpid());
  write_file(target, "keep");
  // An occupied target is refused across file systems too. It is then removed, so that the same
  // move can succeed.
  EXPECT_FALSE(platform::move_file_no_replace(d / "big", target).empty());
  EXPECT_EQ(content(target), "keep");
  ASSERT_EQ(platform::remove_file(target), "");
  EXPECT_EQ(platform::move_file_no_replace(d / "big", target), "");
  EXPECT_FALSE(platform::exists(d / "big"));
  EXPECT_EQ(content(target), big);
  auto fi = platform::lstat_path(target);
  ASSERT_TRUE(fi.has_value());
  // A rename keeps the modification time by itself, while a copy has to set it. The fraction .25
  // shows that more than whole seconds is carried over.
  EXPECT_NEAR(fi->mtime, 1500000000.25, 1e-6);
  platform::remove_file(target);
}

namespace {

// A launcher named xdg-open first on PATH for the life of the object: it
// notes its pid and arguments, then runs `body`.
class FakeLauncher {
 public:
  explicit FakeLauncher(const std::string& body) {
    // The pid is written to a temporary name and then moved into place, so whoever sees the pid
    // file finds a complete number in it. Arguments go one to a line: an argument split at a blank
    // would show as two lines.
    write_file(bin_ / "xdg-open", "#!/bin/sh\necho $$ > '" + pid_file() + ".tmp'\nmv '" + pid_file() + ".tmp' '" +
                                      pid_file() + "'\nprintf '%s\\n' \"$@\" > '" + bin_ / "args'\n" + body + "\n");
    chmod((bin_ / "xdg-open").c_str(), 0755);
    const char* p = std::getenv("PATH");
    old_path_ = p ? p : "";
    // The old PATH stays behind the new folder because the script itself needs it to find mv and
    // sleep.
    setenv("PATH", (bin_.path() + ":" + old_path_).c_str(), 1);
  }
  ~FakeLauncher() { setenv("PATH", old_path_.c_str(), 1); }
  std::string pid_file() const { return bin_ / "pid"; }
  std::string args() const { return content(bin_ / "args"); }

 private:
  TempDir bin_;
  std::string old_path_;
};

// Waits (for long at most) until the launcher has ended.
platform::Launch::State end_of(const platform::Launch& launch) {
  // 3000 rounds of 10 ms make about 30 seconds. After that the state is returned as it is, so a
  // launcher that hangs fails the caller's check instead of blocking the run.
  for (int i = 0; i < 3000 && launch.state() == platform::Launch::State::Running; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return launch.state();
}

}  // namespace

// xdg-open that finds no file manager or browser exits with 3 after it
// started; only its end tells. Every launcher is reaped, whatever its end.
TEST(Platform, LauncherThatStartsIsReapedAndItsEndIsKnown) {
  using State = platform::Launch::State;
  struct Case {
    const char* name;
    const char* body;
    State end;
  };
  const Case cases[] = {
      {"opens", "exit 0", State::Succeeded},
      {"no method available", "echo 'xdg-open: no method available' >&2\nexit 3", State::Failed},
      {"action failed", "exit 4", State::Failed},
      {"killed", "kill -9 $$", State::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir target;
    FakeLauncher fake(c.body);
    for (bool folder : {true, false}) {
      const std::string what = folder ? target.path() : "https://www.tamsel.invalid/a b";
      platform::OpenResult r = folder ? platform::open_folder(what) : platform::open_url(what);
      ASSERT_EQ(r.outcome, platform::OpenResult::Outcome::Started) << r.error;
      EXPECT_EQ(r.launcher, "xdg-open");
      // This has to come before the files are read: once the launcher has ended, its arguments and
      // pid are written, and they belong to this round, not to the previous one with the same
      // fake.
      EXPECT_EQ(end_of(r.launch), c.end);
      EXPECT_EQ(fake.args(), what + "\n") << "one argument, passed unchanged";
      // Reaped: a zombie would still take a signal.
      pid_t pid = static_cast<pid_t>(std::stol(content(fake.pid_file())));
      // Signal 0 delivers nothing and only asks whether the process exists. The error number is
      // saved at once, since the checks that follow could change it.
      int rc = kill(pid, 0);
      int e = errno;
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(e, ESRCH);
    }
  }
}

TEST(Platform, LauncherStillRunningIsRunning) {
  // With exec, sleep takes over the shell's process, so the pid noted earlier is that of sleep and
  // the kill below ends the launcher itself.
  FakeLauncher fake("exec sleep 60");
  TempDir target;
  platform::OpenResult r = platform::open_folder(target.path());
  ASSERT_EQ(r.outcome, platform::OpenResult::Outcome::Started);
  for (int i = 0; i < 3000 && !platform::exists(fake.pid_file()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(r.launch.state(), platform::Launch::State::Running);
  kill(static_cast<pid_t>(std::stol(content(fake.pid_file()))), SIGKILL);
  EXPECT_EQ(end_of(r.launch), platform::Launch::State::Failed);
}

TEST(Platform, LauncherThatDoesNotStartHasNothingToWatch) {
  TempDir empty;
  const char* p = std::getenv("PATH");
  const std::string old_path = p ? p : "";
  // PATH holds nothing but an empty folder, so no xdg-open can be found, not even an installed
  // one. It is put back before the checks, so that a failing one can't leave it changed.
  setenv("PATH", empty.path().c_str(), 1);
  platform::OpenResult folder = platform::open_folder(empty.path());
  platform::OpenResult url = platform::open_url("https://www.tamsel.invalid/");
  setenv("PATH", old_path.c_str(), 1);
  for (const auto* r : {&folder, &url}) {
    EXPECT_EQ(r->outcome, platform::OpenResult::Outcome::LauncherMissing);
    EXPECT_FALSE(r->error.empty());
    // With nothing to watch, the state reads Succeeded. It therefore says nothing about whether a
    // launcher started: the outcome has to be looked at first.
    EXPECT_EQ(r->launch.state(), platform::Launch::State::Succeeded);
  }
}
