// Two processes of the delete engine at the same moment, on the same files:
// one deletes the first copy of every pair, the other the second copy, each
// trusting the copy the other one deletes. Whatever the interleaving, every
// content must still be on disk afterwards, and each catalogue must say
// exactly which of its files are gone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "catalog/catalog.h"
#include "catalog/pathlevel.h"
#include "fixtures/fixtures.h"
#include "platform/platform.h"
#include "platform/safe_fs.h"
#include "review/cleanup_core.h"
#include "review_fixture.h"

namespace {

constexpr int kPairs = 10000;

std::string content_of_pair(int i) { return "content of pair " + std::to_string(i) + "\n"; }

std::string name_of(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%05d.txt", i);
  return buf;
}

std::string read_file(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RaceTree {
  std::string root;  // the marked folder, with separator
  std::vector<std::string> first, second;
};

// One time for every file, so that a file written again matches its record.
constexpr double kStamp = 1600000000.25;

// Writes every file of the tree that is missing.
void restore_tree(const RaceTree& t) {
  for (int i = 0; i < kPairs; ++i)
    for (const std::string& p : {t.first[i], t.second[i]})
      if (!platform::exists(p)) {
        std::ofstream(p, std::ios::binary) << content_of_pair(i);
        fixtures::set_mtime(p, kStamp);
      }
}

RaceTree make_tree(const std::string& base) {
  RaceTree t;
  t.root = platform::with_separator(base);
  fixtures::make_dirs(t.root + "a");
  fixtures::make_dirs(t.root + "b");
  for (int i = 0; i < kPairs; ++i) {
    t.first.push_back(t.root + "a/" + name_of(i));
    t.second.push_back(t.root + "b/" + name_of(i));
  }
  restore_tree(t);
  return t;
}

// A catalogue as a scan of the tree leaves it.
void write_catalogue(const std::string& db_path, const RaceTree& t, std::string (*content)(int)) {
  catalog::Db db = catalog::open_connection(db_path);
  catalog::Fn_DB_Initial(db);
  catalog::Transaction tx(db);
  reviewtest::mark_folder(db, t.root);
  for (size_t i = 0; i < t.first.size(); ++i) {
    const std::string sum = reviewtest::sha512_hex(content(static_cast<int>(i)));
    for (const std::string& p : {t.first[i], t.second[i]}) {
      const auto fi = platform::lstat_path(p);
      ASSERT_TRUE(fi.has_value());
      reviewtest::insert_record(db, p, sum, fi->mtime, fi->size, 2);
    }
  }
  tx.commit();
}

bool has_record(catalog::Db& db, const std::string& p) {
  catalog::Stmt st = db.prepare("select 1 from target_file where filename = ? ;");
  st.bind(1, p);
  return st.step();
}

// Starts a process that waits until the gate's write end is closed, then
// deletes `files` with its own connection to `db_path`.
pid_t start_deleter(const int gate[2], const std::string& db_path, const std::vector<std::string>& files) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  close(gate[1]);
  char c;
  while (read(gate[0], &c, 1) < 0) {
  }
  int rc = 1;
  try {
    catalog::Db db = catalog::open_connection(db_path);
    const review::CleanOutcome out = review::clean_files(db, "删除", files, {});
    rc = out.catalogue_locked || out.broke_off ? 2 : 0;
  } catch (...) {
    rc = 3;
  }
  _exit(rc);
}

TEST(DeleteRace, ComplementarySelectionsAtTheSameMomentKeepEveryContent) {
  fixtures::TempDir dir;
  const RaceTree t = make_tree(dir / "data");
  const std::string scanned = dir / "scanned.db";
  write_catalogue(scanned, t, content_of_pair);
  // Two program folders over the same files (without the locks this lost
  // thousands of contents in every such round), then both copies on one
  // catalogue, whose write lock they share.
  for (const bool shared : {false, false, true}) {
    SCOPED_TRACE(shared ? "one catalogue" : "two catalogues");
    restore_tree(t);
    const std::string db1 = dir / "p1.db";
    const std::string db2 = shared ? db1 : dir / "p2.db";
    for (const std::string& db : {db1, db2})
      std::filesystem::copy_file(scanned, db, std::filesystem::copy_options::overwrite_existing);

    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    const pid_t p1 = start_deleter(gate, db1, t.first);
    const pid_t p2 = start_deleter(gate, db2, t.second);
    close(gate[0]);
    close(gate[1]);  // both start at once
    for (pid_t p : {p1, p2}) {
      int status = 0;
      ASSERT_EQ(waitpid(p, &status, 0), p);
      // On one catalogue the two runs take turns at its write lock; a run
      // that waits past the busy timeout ends early, which is a correct end
      // (the checks below hold it to the disk), not a lost race.
      const bool ended_early_on_lock = shared && WIFEXITED(status) && WEXITSTATUS(status) == 2;
      EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || ended_early_on_lock)) << status;
    }

    int lost = 0, deleted = 0;
    catalog::Db c1 = catalog::open_connection(db1);
    catalog::Db c2 = catalog::open_connection(db2);
    for (int i = 0; i < kPairs; ++i) {
      const std::string want = content_of_pair(i);
      const bool a = platform::exists(t.first[i]), b = platform::exists(t.second[i]);
      if ((!a || read_file(t.first[i]) != want) && (!b || read_file(t.second[i]) != want)) ++lost;
      deleted += (a ? 0 : 1) + (b ? 0 : 1);
      EXPECT_EQ(has_record(c1, t.first[i]), a) << t.first[i];
      EXPECT_EQ(has_record(c2, t.second[i]), b) << t.second[i];
    }
    EXPECT_EQ(lost, 0);
    // Not a test of speed, but a race that never ran would prove nothing.
    EXPECT_GT(deleted, 0);
  }
}

// Another program saves new versions of the files while they are deleted:
// each save puts the new version in the file's place with an exchange, so the
// saver gets the version it replaced back and can check it; that is how every
// version is accounted for. The delete may remove only the original, which
// lives on in its copy; every later version must be read back by the saver
// or be in the file's place at the end.
constexpr int kSaved = 4000;

std::string version_of(int i, int k) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%-63s\n", ("file " + std::to_string(i) + " version " + std::to_string(k)).c_str());
  return buf;
}

bool write_version(const std::string& p, const std::string& content) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  // The saved version looks like the scanned one in size and time: only its
  // content tells them apart.
  struct timespec ts[2] = {{1600000000, 250000000}, {1600000000, 250000000}};
  return ::futimens(fd, ts) == 0 && ::close(fd) == 0 && ok;
}

// Runs in its own process until `stop` has something to read; writes the
// last version of each file to `report`, then the number of versions it
// found missing or swapped. Exits 0 when it could do its work. `at` is the
// file the delete is about to take out: the saver has the next one ready
// and saves it the moment the delete reaches it, in the few microseconds
// between its last check and its removal; every other save goes anywhere.
[[noreturn]] void run_saver(const std::string& folder, int stop, const std::string& report,
                            const std::atomic<int>* at) {
  std::vector<int> last(kSaved, 0);
  int wrong = 0;
  uint32_t seed = 12345;
  const std::string tmp = folder + ".saving";
  char c;
  while (::read(stop, &c, 1) < 0 && errno == EAGAIN) {
    seed = seed * 1103515245u + 12345u;
    int i = static_cast<int>((seed >> 8) % kSaved);
    const bool chase = seed & 0x10000;
    const int now = at->load();
    if (chase && now + 1 < kSaved) i = now + 1;
    const std::string p = folder + name_of(i);
    const int k = last[i] + 1;
    if (!write_version(tmp, version_of(i, k))) _exit(3);
    if (chase)
      for (int spins = 0; spins < 1000000 && at->load() < i; ++spins) sched_yield();
    bool placed = false;
    for (int tries = 0; tries < 2000 && !placed; ++tries) {
      if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, p.c_str(), RENAME_EXCHANGE) == 0) {
        const std::string before = read_file(tmp);
        if (before != version_of(i, last[i])) ++wrong;
        ::unlink(tmp.c_str());
        placed = true;
      } else if (errno == ENOENT && last[i] == 0 &&
                 ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, p.c_str(), RENAME_NOREPLACE) == 0) {
        placed = true;  // the original was deleted: a fresh file takes its place
      } else if (errno == ENOENT || errno == EEXIST) {
        ::usleep(500);  // out of its name for an instant: it comes back
      } else {
        _exit(4);
      }
    }
    if (!placed) ++wrong;  // a saved version vanished for good
    else last[i] = k;
    if (!chase) ::usleep(100);
  }
  FILE* out = std::fopen(report.c_str(), "w");
  if (!out) _exit(5);
  for (int i = 0; i < kSaved; ++i) std::fprintf(out, "%d\n", last[i]);
  std::fprintf(out, "%d\n", wrong);
  _exit(std::fclose(out) == 0 ? 0 : 6);
}

TEST(DeleteRace, NewVersionsSavedDuringTheDeleteAreNeverLost) {
  fixtures::TempDir dir;
  RaceTree t;
  t.root = platform::with_separator(dir / "data");
  fixtures::make_dirs(t.root + "a");
  fixtures::make_dirs(t.root + "b");
  for (int i = 0; i < kSaved; ++i) {
    t.first.push_back(t.root + "a/" + name_of(i));
    t.second.push_back(t.root + "b/" + name_of(i));
    for (const std::string& p : {t.first[i], t.second[i]}) ASSERT_TRUE(write_version(p, version_of(i, 0)));
  }
  const std::string db_path = dir / "p.db";
  write_catalogue(db_path, t, [](int i) { return version_of(i, 0); });

  int stop[2];
  ASSERT_EQ(pipe2(stop, O_NONBLOCK), 0);
  const std::string report = dir / "saver.txt";
  // Shared with the saver: the index of the file being taken out.
  void* shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* at = new (shared) std::atomic<int>(-1);
  platform::set_removal_seam([at](platform::RemovalMoment m, const platform::HeldFile& f) {
    if (m == platform::RemovalMoment::BeforeTakeOut) at->store(std::atoi(f.name.c_str()));
  });
  const pid_t saver = fork();
  ASSERT_GE(saver, 0);
  if (saver == 0) {
    close(stop[1]);
    run_saver(t.root + "a/", stop[0], report, at);
  }
  close(stop[0]);
  review::CleanOutcome out;
  {
    catalog::Db db = catalog::open_connection(db_path);
    out = review::clean_files(db, "删除", t.first, {});
  }
  platform::set_removal_seam(nullptr);
  ASSERT_EQ(write(stop[1], "s", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(saver, &status, 0), saver);
  close(stop[1]);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(out.broke_off);

  std::ifstream in(report);
  std::vector<int> last(kSaved);
  for (int& k : last) ASSERT_TRUE(in >> k);
  int wrong = -1;
  ASSERT_TRUE(in >> wrong);
  EXPECT_EQ(wrong, 0) << "versions the saver found missing or swapped";

  catalog::Db db = catalog::open_connection(db_path);
  int saved = 0, deleted = 0;
  for (int i = 0; i < kSaved; ++i) {
    EXPECT_EQ(read_file(t.second[i]), version_of(i, 0)) << t.second[i];
    const bool there = platform::exists(t.first[i]);
    if (last[i] > 0) {
      ++saved;
      EXPECT_EQ(read_file(t.first[i]), version_of(i, last[i])) << t.first[i];
    } else if (there) {
      EXPECT_EQ(read_file(t.first[i]), version_of(i, 0)) << t.first[i];
    }
    deleted += has_record(db, t.first[i]) ? 0 : 1;
  }
  EXPECT_EQ(deleted, out.done_counter);
  for (const auto& e : std::filesystem::directory_iterator(t.root + "a"))
    EXPECT_EQ(e.path().filename().string().rfind(".tamsel-", 0), std::string::npos) << e.path();
  // Not a test of speed, but a race that never ran would prove nothing.
  EXPECT_GT(saved, 0);
  EXPECT_GT(out.done_counter, 0);
  std::printf("saved %d files, deleted %lld, refused %lld\n", saved, static_cast<long long>(out.done_counter),
              static_cast<long long>(out.fail_counter));
}

}  // namespace
