// Two processes of the delete engine at the same moment, on the same files:
// one deletes the first copy of every pair, the other the second copy, each
// trusting the copy the other one deletes. Whatever the interleaving, every
// content must still be on disk afterwards, and each catalogue must say
// exactly which of its files are gone.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "catalog/catalog.h"
#include "catalog/pathlevel.h"
#include "fixtures/fixtures.h"
#include "platform/platform.h"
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
void write_catalogue(const std::string& db_path, const RaceTree& t) {
  catalog::Db db = catalog::open_connection(db_path);
  catalog::Fn_DB_Initial(db);
  catalog::Transaction tx(db);
  catalog::Stmt mark = db.prepare("insert into target_path (pathname) values (?) ;");
  mark.bind(1, t.root);
  mark.run();
  catalog::Stmt ins = db.prepare(
      "insert into target_file (tp_rowid, filename, pathname, pathnamel1, pathnamel2, pathnamel3, pathnamel4, "
      "hashchecksum, modifytime, filesize, dup_count) values (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, 2) ;");
  for (int i = 0; i < kPairs; ++i) {
    const std::string sum = reviewtest::sha512_hex(content_of_pair(i));
    for (const std::string& p : {t.first[i], t.second[i]}) {
      const auto fi = platform::lstat_path(p);
      ASSERT_TRUE(fi.has_value());
      const std::string folder = platform::with_separator(platform::parent_folder(p));
      auto lv = catalog::Fn_pathlevel(folder).level;
      ins.reset();
      ins.bind(1, p).bind(2, folder);
      for (int k = 0; k < 4; ++k) lv[k] ? ins.bind(3 + k, *lv[k]) : ins.bind_null(3 + k);
      ins.bind(7, sum).bind(8, fi->mtime).bind(9, fi->size);
      ins.run();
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
  write_catalogue(scanned, t);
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

}  // namespace
