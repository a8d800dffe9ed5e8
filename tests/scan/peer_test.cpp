// The duplicate groups a scan leaves equal those jdupes finds on the same
// tree (hard links counted as duplicates, empty files aside).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "scan_helpers.h"

using fixtures::write_file;

namespace {

using Groups = std::set<std::set<std::string>>;

// jdupes' groups, paths relative to `root`; nullopt when jdupes is missing.
std::optional<Groups> jdupes_groups(const std::string& root) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    execlp("jdupes", "jdupes", "-r", "-H", "-q", "-0", root.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must drop its own write end, or the read loop would wait forever after jdupes
  // exits, because the pipe would still have a writer.
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // Reaped only after the output is drained: a child blocked on a full pipe cannot exit, so
  // waiting first could hang.
  waitpid(pid, &status, 0);
  // 127 is what the child exits with when execlp fails. Other exit codes pass, and the output is
  // parsed as it came.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return std::nullopt;
  Groups groups;
  std::set<std::string> g;
  size_t i = 0;
  // Each path ends in a NUL and an empty path closes a group, so a NUL b NUL NUL gives the group
  // {a, b}.
  while (i < out.size()) {
    size_t j = out.find('\0', i);
    if (j == std::string::npos) j = out.size();
    std::string p = out.substr(i, j - i);
    if (p.empty()) {
      if (!g.empty()) groups.insert(g);
      g.clear();
    } else {
      // Cuts root and the slash after it, so root must come without a trailing slash.
      g.insert(p.substr(root.size() + 1));
    }
    i = j + 1;
  }
  if (!g.empty()) groups.insert(g);
  return groups;
}

}  // namespace

TEST(PeerTest, GroupsEqualThoseOfJdupes) {
  scantest::stop_flag.store(0);
  fixtures::TempDir tree;
  fixtures::TempDir outside;
  const std::string odd[] = {"blank name", "$HOME%_[x]*?", "中文 名字", "back\\slash", "-dash", "new\nline", "'q\"", "{b}"};
  int k = 0;
  for (const auto& n : odd) {
    // Eight names share three contents: k % 3 gives groups of 3, 3 and 2 files.
    write_file(tree / ("odd/" + n), "awkward" + std::to_string(k % 3));
    ++k;
  }
  std::string block(10000, 'b');
  // same_size/one and last/a form a group. same_size/two and last/b are also 10000 bytes long but
  // have no twin, so equal size alone must not group them.
  write_file(tree / "same_size/one", block);
  write_file(tree / "same_size/two", std::string(10000, 'c'));
  write_file(tree / "last/a", block);
  write_file(tree / "last/b", block.substr(0, 9999) + "!");  // differs only in the last byte
  write_file(tree / "hard/orig", "hardlinked");
  ASSERT_EQ(link((tree / "hard/orig").c_str(), (tree / "hard/copy").c_str()), 0);
  write_file(tree / "e1", "");
  write_file(tree / "e2", "");
  write_file(outside / "ext", "external");
  fixtures::symlink_to(tree / "hard/orig", tree / "link_to_file");
  fixtures::symlink_to(outside / "ext", tree / "link_outside");
  fixtures::symlink_to(tree / "odd", tree / "link_to_folder");
  fixtures::symlink_to(tree / "loop", tree / "loop");

  auto peer = jdupes_groups(tree.path());
  ASSERT_TRUE(peer) << "jdupes is not installed (scripts/setup installs it)";

  scantest::Catalogue cat;
  cat.mark(tree.path());
  scantest::Recorder r;
  scantest::scan(cat, {tree.path() + "/"}, r);
  std::map<std::string, std::set<std::string>> by_sum;
  // The two empty files have the same content and would form a group of their own, hence the size
  // test. The prefix test drops records outside the tree, such as a link's target there.
  for (const auto& [f, rec] : cat.records())
    if (rec.dup_count.value_or(0) > 1 && rec.size >= 1 && f.rfind(tree.path() + "/", 0) == 0)
      by_sum[*rec.checksum].insert(f.substr(tree.path().size() + 1));
  Groups ours;
  for (const auto& [sum, g] : by_sum) ours.insert(g);
  EXPECT_EQ(ours, *peer);
  EXPECT_EQ(ours.size(), 5u) << "three of awkward names, the block in two folders, the hard links";
}
