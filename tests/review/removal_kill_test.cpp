// A delete killed (SIGKILL) inside the removal of a file, and archive runs
// after killed copies: no file is ever lost, a file left under its hidden
// name gets its own name back from the next run unless another file has come
// there, and partial copies go unless a running copy still writes them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "catalog/catalog.h"
#include "catalog/pathlevel.h"
#include "fixtures/fixtures.h"
#include "platform/platform.h"
#include "platform/safe_fs.h"
#include "review/cleanup_core.h"
#include "records.h"

namespace {

namespace fs = std::filesystem;
using platform::RemovalMoment;

const std::string kContent = "the same content in both copies\n";

std::string read_all(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry of the folder with its content ("<folder>" for a folder).
std::map<std::string, std::string> contents(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : platform::list_dir(folder))
    out[e.name] = e.type == platform::EntryType::Folder ? "<folder>" : read_all(folder + "/" + e.name);
  return out;
}

// The marked folder m/ holds two copies, a.txt and b.txt, recorded as a scan
// leaves them in the catalogue cat.db.
struct Tree {
  fixtures::TempDir dir;
  std::string marked = dir / "m";
  std::string a = marked + "/a.txt";
  std::string b = marked + "/b.txt";
  std::string hidden_a = marked + "/" + platform::kRemovingPrefix + "a.txt";
  std::string db_path = dir / "cat.db";
  std::string archive = dir / "archive";

  Tree() {
    fixtures::write_file(a, kContent);
    fixtures::write_file(b, kContent);
    fixtures::make_dirs(archive);
    catalog::Db db = catalog::open_connection(db_path);
    catalog::Fn_DB_Initial(db);
    reviewtest::mark_folder(db, marked);
    for (const std::string& p : {a, b}) {
      const platform::FileInfo fi = platform::lstat_path(p).value();
      reviewtest::insert_record(db, p, std::string(128, 'c'), fi.mtime, fi.size, 2);
    }
  }

  review::CleanOutcome run(const std::string& processtype, const std::vector<std::string>& files) const {
    catalog::Db db = catalog::open_connection(db_path);
    review::CleanEvents events;
    events.archive_folder = [this] { return std::optional<std::string>(archive); };
    return review::clean_files(db, processtype, files, events);
  }

  bool recorded(const std::string& p) const {
    catalog::Db db = catalog::open_connection(db_path);
    catalog::Stmt st = db.prepare("select count(*) from target_file where filename = ? ;");
    st.bind(1, p);
    return st.step() && st.col_int(0) == 1;
  }
};

// A child that writes one byte to `ready` and then waits to be killed.
[[noreturn]] void signal_and_wait(int ready) {
  const char c = 1;
  if (::write(ready, &c, 1) != 1) _exit(4);
  for (;;) ::pause();
}

// Forks a process that deletes `file` and stops at `at` of its removal; the
// pid once it stands there, or -1 when it ended without reaching it.
pid_t delete_stopped_at(const Tree& t, const std::string& file, RemovalMoment at) {
  int p[2];
  if (::pipe(p) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    platform::set_removal_seam([at, ready = p[1]](RemovalMoment m, const platform::HeldFile&) {
      if (m == at) signal_and_wait(ready);
    });
    try {
      t.run("删除", {file});
    } catch (...) {
    }
    _exit(3);
  }
  ::close(p[1]);
  char c = 0;
  const bool reached = ::read(p[0], &c, 1) == 1;
  ::close(p[0]);
  if (reached) return pid;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

void kill_and_reap(pid_t pid) {
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(RemovalKill, AFileLeftHiddenByAKilledDeleteGetsItsNameBackFromTheNextRun) {
  struct Row {
    const char* name;
    RemovalMoment at;
    bool hidden_after_kill;  // where the kill leaves a.txt
    const char* next_run;
  };
  const Row rows[] = {
      {"killed before the take-out", RemovalMoment::BeforeTakeOut, false, "删除"},
      {"killed before the unlink, a delete next", RemovalMoment::BeforeUnlink, true, "删除"},
      {"killed before the unlink, an archive next", RemovalMoment::BeforeUnlink, true, "归档"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Tree t;
    const pid_t pid = delete_stopped_at(t, t.a, r.at);
    ASSERT_GT(pid, 0) << "the delete never reached the moment";
    kill_and_reap(pid);

    const std::string own = r.hidden_after_kill ? platform::kRemovingPrefix + "a.txt" : "a.txt";
    EXPECT_EQ(contents(t.marked), (std::map<std::string, std::string>{{own, kContent}, {"b.txt", kContent}}));
    // The killed run committed nothing: the file is still in the catalogue.
    EXPECT_TRUE(t.recorded(t.a));

    const review::CleanOutcome next = t.run(r.next_run, {});
    EXPECT_TRUE(next.leftovers_kept.empty());
    EXPECT_EQ(contents(t.marked), (std::map<std::string, std::string>{{"a.txt", kContent}, {"b.txt", kContent}}));
    EXPECT_TRUE(contents(t.archive).empty());

    // Given back, the file is one as any other: a later delete takes it.
    const review::CleanOutcome later = t.run("删除", {t.a});
    EXPECT_EQ(later.done_counter, 1);
    EXPECT_EQ(contents(t.marked), (std::map<std::string, std::string>{{"b.txt", kContent}}));
    EXPECT_FALSE(t.recorded(t.a));
    EXPECT_TRUE(t.recorded(t.b));
  }
}

TEST(RemovalKill, ALeftoverWhoseNameIsTakenStaysHiddenUntilTheNameIsFree) {
  Tree t;
  const pid_t pid = delete_stopped_at(t, t.a, RemovalMoment::BeforeUnlink);
  ASSERT_GT(pid, 0) << "the delete never reached the moment";
  kill_and_reap(pid);
  fixtures::write_file(t.a, "a newer file under the name");

  const std::map<std::string, std::string> both = {{platform::kRemovingPrefix + "a.txt", kContent},
                                                   {"a.txt", "a newer file under the name"},
                                                   {"b.txt", kContent}};
  // Twice: only the journal kept by the first run leads the second one there.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE("run " + std::to_string(pass + 1) + " after the kill");
    const review::CleanOutcome next = t.run("删除", {});
    EXPECT_EQ(next.leftovers_kept, std::vector<std::string>{t.hidden_a});
    EXPECT_EQ(contents(t.marked), both);
  }

  fs::remove(t.a);
  const review::CleanOutcome freed = t.run("归档", {});
  EXPECT_TRUE(freed.leftovers_kept.empty());
  EXPECT_EQ(contents(t.marked), (std::map<std::string, std::string>{{"a.txt", kContent}, {"b.txt", kContent}}));
}

TEST(RemovalKill, TheNextArchiveRunRemovesOnlyPartialCopiesThatNoRunningCopyWrites) {
  Tree t;
  const std::string stale = platform::kPartialPrefix + "4000001-0";
  const std::string written = platform::kPartialPrefix + "4000002-0";
  std::map<std::string, std::string> kept = {
      {written, "being written by a running copy"},
      {"photo.jpg", "an archived file"},
      {platform::kPartialPrefix.substr(1) + "1-0", "no leading dot"},
      {"x" + platform::kPartialPrefix + "1-0", "the prefix inside the name"},
      {platform::kRemovingPrefix + "photo.jpg", "a removal name"},
  };
  for (const auto& [name, content] : kept) fixtures::write_file(t.archive + "/" + name, content);
  fixtures::write_file(t.archive + "/" + stale, "left by a killed copy");
  fixtures::write_file(t.archive + "/" + platform::kPartialPrefix + "folder/inside", "in a folder");
  kept[platform::kPartialPrefix + "folder"] = "<folder>";

  // Another process stands for the copy that writes the partial file.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::close(p[0]);
    const int fd = ::open((t.archive + "/" + written).c_str(), O_WRONLY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(5);
    signal_and_wait(p[1]);
  }
  ::close(p[1]);
  char c = 0;
  ASSERT_EQ(::read(p[0], &c, 1), 1) << "the writer never locked its file";
  ::close(p[0]);

  const review::CleanOutcome run = t.run("归档", {t.a});
  kill_and_reap(writer);
  EXPECT_EQ(run.done_counter, 1);
  kept["a.txt"] = kContent;
  EXPECT_EQ(contents(t.archive), kept);
  EXPECT_EQ(read_all(t.archive + "/" + platform::kPartialPrefix + "folder/inside"), "in a folder");

  // With the writer gone, its file is stale too.
  t.run("归档", {});
  kept.erase(written);
  EXPECT_EQ(contents(t.archive), kept);
}

}  // namespace
