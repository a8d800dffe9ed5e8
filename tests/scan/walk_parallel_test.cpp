// The walk on several threads gives what the walk on one thread gives: the
// same paths in the same order, the same count, the same log entries, and a
// stop leaves what a walk on one thread stopped somewhere would have left.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <thread>

#include "platform/platform.h"
#include "scan/engine.h"
#include "scan/paths.h"
#include "scan_helpers.h"

using fixtures::TempDir;
using fixtures::write_file;
using scantest::Recorder;

namespace {

// Records whether the engine ever called it from a thread other than the test's.
class ThreadCheckingRecorder : public Recorder {
 public:
  void status(const std::string& text) override {
    check();
    Recorder::status(text);
  }
  void log(const scan::LogEntry& e) override {
    check();
    Recorder::log(e);
  }
  void keep_alive() override {
    check();
    ++keep_alives;
  }
  bool foreign_call = false;
  int64_t keep_alives = 0;

 private:
  void check() { foreign_call = foreign_call || std::this_thread::get_id() != caller_; }
  std::thread::id caller_ = std::this_thread::get_id();
};

struct Walked {
  std::vector<std::string> paths;
  int64_t listed = 0;
  std::vector<scan::LogEntry> logs;
  std::vector<std::string> texts;
};

class WalkParallel : public scantest::EngineTest {
 protected:
  // Nesting, empty folders, two folders that cannot be listed (one below
  // another folder), links to files inside and outside the tree (three to
  // one file that is also listed itself), links to folders, a broken link
  // and a link into a kernel interface.
  void SetUp() override {
    scantest::EngineTest::SetUp();
    root = platform::real_path(tree.path());
    out = platform::real_path(outside.path());
    chmod(root.c_str(), 0755);
    chmod(out.c_str(), 0755);
    for (int i = 0; i < 10; ++i) write_file(root + "/a/a1/f" + std::to_string(i), "x");
    fixtures::make_dirs(root + "/a/a2");
    for (int i = 0; i < 5; ++i) write_file(root + "/a/a3/deep/deeper/g" + std::to_string(i), "x");
    for (int i = 0; i < 20; ++i) write_file(root + "/b/f" + std::to_string(i), "x");
    write_file(root + "/secret/s0", "x");
    write_file(root + "/secret/inner/s1", "x");
    write_file(root + "/c/locked/y", "x");
    write_file(root + "/c/c1/c2/z", "x");
    for (int m = 0; m < 8; ++m)
      for (int n = 0; n < 3; ++n)
        for (int f = 0; f < 3; ++f)
          write_file(root + "/m" + std::to_string(m) + "/n" + std::to_string(n) + "/h" + std::to_string(f), "x");
    write_file(out + "/ext", "x");
    write_file(out + "/dir/inside", "x");
    fixtures::make_dirs(root + "/links");
    fixtures::symlink_to(root + "/b/f3", root + "/links/to_file");
    fixtures::symlink_to(root + "/b/f3", root + "/links/to_file2");
    fixtures::symlink_to(root + "/b/f3", root + "/m5/n1/to_file3");
    fixtures::symlink_to(out + "/ext", root + "/links/to_out");
    fixtures::symlink_to(root + "/a", root + "/links/to_dir");
    fixtures::symlink_to(out + "/dir", root + "/m2/to_outdir");
    fixtures::symlink_to(root + "/nowhere", root + "/links/broken");
    fixtures::symlink_to("/proc/self/status", root + "/links/to_proc");
    chmod((root + "/secret").c_str(), 0);
    chmod((root + "/c/locked").c_str(), 0);
  }
  void TearDown() override {
    chmod((root + "/secret").c_str(), 0755);
    chmod((root + "/c/locked").c_str(), 0755);
    scantest::EngineTest::TearDown();
  }
  // Files of `count` below five more folders, so that folders remain after
  // the entries a walk handles on its own thread.
  void add_bulk(int count) {
    for (int i = 0; i < count; ++i) write_file(root + "/bulk" + std::to_string(i % 5) + "/k" + std::to_string(i), "");
  }
  Walked walk(const scan::WalkShare* share, ThreadCheckingRecorder& r) {
    scan::WalkList w;
    {
      scantest::AsNobody nobody;
      if (share) scan::Fn_scandirdeep(root, w, r.ctx(), *share);
      else scan::Fn_scandirdeep(root, w, r.ctx());
    }
    EXPECT_FALSE(r.foreign_call) << "the progress is the calling thread's alone";
    Walked out;
    for (size_t i = 0; i < w.paths.size(); ++i) {
      out.paths.emplace_back(w.paths[i]);
      EXPECT_EQ(w.paths.find(w.paths[i]), std::optional<size_t>(i)) << "the set finds each path at its place";
    }
    out.listed = w.listed;
    out.logs = r.logs;
    out.texts = r.texts;
    return out;
  }
  Walked serial() {
    ThreadCheckingRecorder r;
    const scan::WalkShare one{1, 0};
    return walk(&one, r);
  }
  TempDir tree;
  TempDir outside;
  std::string root;
  std::string out;
};

}  // namespace

TEST_F(WalkParallel, EveryShareGivesTheOrderCountAndLogOfTheSerialWalk) {
  const Walked want = serial();
  // What the serial walk itself must give, so that the comparisons below compare against the rules.
  std::vector<scan::LogEntry> failed = want.logs;
  std::sort(failed.begin(), failed.end());
  EXPECT_EQ(failed, (std::vector<scan::LogEntry>{{"扫描目录", "失败", root + "/c/locked"},
                                                {"扫描目录", "失败", root + "/secret"}}));
  auto has = [&](const std::string& p) { return std::count(want.paths.begin(), want.paths.end(), p); };
  EXPECT_EQ(has(root + "/b/f3"), 1) << "one file reached four times is in the list once";
  EXPECT_EQ(want.listed, static_cast<int64_t>(want.paths.size()) + 3) << "and counted four times";
  EXPECT_EQ(has(out + "/ext"), 1) << "a link to a file is listed by its target";
  EXPECT_EQ(has(root + "/nowhere"), 1) << "a broken link by where it points";
  for (const std::string& p : {root + "/a", out + "/dir", out + "/dir/inside", std::string("/proc/self/status")})
    EXPECT_EQ(has(p), 0) << p;
  for (const auto& p : want.paths) EXPECT_EQ(p.find("/secret/"), std::string::npos) << p;
  EXPECT_EQ(want.paths.size(), 10u + 5 + 20 + 1 + 72 + 2);

  struct Case {
    int threads;
    int64_t serial_entries;  // hand over after this many entries: at every depth of the tree
  };
  const Case cases[] = {{2, 0}, {8, 0}, {3, 1}, {8, 2}, {4, 5}, {8, 13}, {2, 40}, {8, 77}, {8, 100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.threads << " threads after " << c.serial_entries << " entries");
    ThreadCheckingRecorder r;
    const scan::WalkShare share{c.threads, c.serial_entries};
    const Walked got = walk(&share, r);
    EXPECT_EQ(got.paths, want.paths);
    EXPECT_EQ(got.listed, want.listed);
    EXPECT_EQ(got.logs, want.logs);
  }
}

TEST_F(WalkParallel, ALargeTreeWalksOnThePoolWithTheSerialResultAndThousandsCounted) {
  add_bulk(6000);
  const Walked want = serial();
  ASSERT_EQ(want.listed, 6000 + 113);
  ThreadCheckingRecorder r;
  const Walked got = walk(nullptr, r);
  EXPECT_EQ(got.paths, want.paths);
  EXPECT_EQ(got.listed, want.listed);
  EXPECT_EQ(got.logs, want.logs);
  EXPECT_GT(r.keep_alives, 0);
  // Counts as the serial walk shows them: thousands, rising, up to the last one passed.
  ASSERT_FALSE(got.texts.empty());
  int64_t last = -1;
  for (const std::string& t : got.texts) {
    const std::string head = "1/4 扫描目录。已扫描 ", tail = "个文件 ...";
    ASSERT_EQ(t.rfind(head, 0), 0u) << t;
    ASSERT_GT(t.size(), head.size() + tail.size()) << t;
    ASSERT_EQ(t.substr(t.size() - tail.size()), tail) << t;
    std::string digits = t.substr(head.size(), t.size() - head.size() - tail.size());
    digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
    const int64_t n = std::stoll(digits);
    EXPECT_EQ(n % 1000, 0) << t;
    EXPECT_GE(n, last) << t;
    last = n;
  }
  EXPECT_EQ(last, 6000);
}

TEST_F(WalkParallel, AStopInThePoolLeavesWhatASerialWalkStoppedEarlierLeaves) {
  add_bulk(6000);
  const Walked want = serial();
  for (int threads : {2, 8}) {
    SCOPED_TRACE(threads);
    scantest::stop_flag.store(0);
    ThreadCheckingRecorder r;
    // The entries on the calling thread show no thousand: the first one is the pool's.
    r.stop_when = [](const std::string& t) { return t.find("已扫描 0个") == std::string::npos; };
    const scan::WalkShare share{threads, 50};
    const Walked got = walk(&share, r);
    EXPECT_EQ(scantest::stop_flag.load(), 1);
    ASSERT_LE(got.paths.size(), want.paths.size());
    EXPECT_TRUE(std::equal(got.paths.begin(), got.paths.end(), want.paths.begin())) << "a prefix of the walk";
    ASSERT_LE(got.logs.size(), want.logs.size());
    EXPECT_TRUE(std::equal(got.logs.begin(), got.logs.end(), want.logs.begin()));
    EXPECT_LE(got.listed, want.listed);
    EXPECT_GE(got.listed, static_cast<int64_t>(got.paths.size()));
  }
}

TEST(PathSetAppend, GivesTheSetOfInsertingOneByOne) {
  // Paths with many repeats, within the appended list and against the set.
  std::mt19937 rng(7);
  auto path = [&](int range) { return "/t/d" + std::to_string(rng() % 97) + "/f" + std::to_string(rng() % range); };
  struct Case {
    int before;   // inserted one by one first
    int appended;
    int range;    // distinct names per folder: small ranges repeat often
    int threads;
  };
  const Case cases[] = {{0, 0, 10, 4},        {0, 50, 10, 4},          {30, 200, 5, 1},
                        {0, 90000, 2000, 8},  {5000, 90000, 400, 8},   {100, 200000, 1000000, 3},
                        {70000, 1, 3, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.before << " + " << c.appended << " on " << c.threads);
    scan::PathSet want, got;
    for (int i = 0; i < c.before; ++i) {
      const std::string p = path(c.range);
      want.insert(p);
      got.insert(p);
    }
    scan::PathList more;
    for (int i = 0; i < c.appended; ++i) {
      const std::string p = path(c.range);
      want.insert(p);
      more.push(p);
    }
    got.append(std::move(more), c.threads);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(got[i], want[i]) << i;
      ASSERT_EQ(got.find(want[i]), std::optional<size_t>(i)) << want[i];
    }
    EXPECT_FALSE(got.contains("/t/absent"));
    bool added = false;
    if (!want.empty()) {
      EXPECT_EQ(got.insert(want[0], &added), 0u);
      EXPECT_FALSE(added) << "a later insert finds what the append put in";
    }
    got.insert("/t/new", &added);
    EXPECT_TRUE(added);
    EXPECT_EQ(got.find("/t/new"), std::optional<size_t>(want.size()));
  }
}
