// What a scan lists: real files only. Kernel interfaces (proc, sysfs, device
// nodes) are never walked or read, whichever way the tree reaches them, and a
// file is read no further than the size it had when it was opened.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/mounts.h"
#include "platform/platform.h"
#include "scan/engine.h"
#include "scan_helpers.h"

using fixtures::TempDir;
using fixtures::write_file;
using scantest::Catalogue;
using scantest::Recorder;
using scantest::sha512_hex;

namespace {

class WalkRules : public scantest::EngineTest {
 protected:
  std::vector<std::string> listed(const std::string& folder) {
    scan::WalkList w;
    Recorder r;
    scan::Fn_scandirdeep(folder, w, r.ctx());
    std::vector<std::string> out;
    for (std::string_view p : w.paths.list()) out.emplace_back(p);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> catalogued() {
    std::vector<std::string> out;
    for (const auto& [k, v] : cat.records()) out.push_back(k);
    return out;
  }
  TempDir tree;
  Catalogue cat;
};

// Mounts made in this process's own mount namespace; each is taken down
// before the tree that holds it is removed.
class PrivateMounts {
 public:
  PrivateMounts() {
    ok_ = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!ok_) error_ = std::strerror(errno);
  }
  ~PrivateMounts() {
    for (auto it = points_.rbegin(); it != points_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
  }
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  // Empty text on success.
  std::string add(const char* source, const std::string& target, const char* type, unsigned long flags,
                  const char* data = nullptr) {
    fixtures::make_dirs(target);
    if (mount(source, target.c_str(), type, flags, data) != 0) return std::strerror(errno);
    points_.push_back(target);
    return {};
  }

 private:
  bool ok_ = false;
  std::string error_;
  std::vector<std::string> points_;
};

}  // namespace

TEST(PseudoFileSystem, RecognisedByTypeNotByPath) {
  for (const char* p : {"/proc", "/proc/self/task", "/sys", "/sys/kernel", "/dev", "/dev/null", "/dev/pts"})
    EXPECT_TRUE(platform::is_pseudo_filesystem(p)) << p;
  TempDir d;
  write_file(d / "f", "x");
  EXPECT_FALSE(platform::is_pseudo_filesystem(d.path()));
  EXPECT_FALSE(platform::is_pseudo_filesystem(d / "f"));
  EXPECT_FALSE(platform::is_pseudo_filesystem(d / "missing")) << "nothing to examine";
  // A folder named like one is an ordinary folder.
  fixtures::make_dirs(d / "proc/self");
  EXPECT_FALSE(platform::is_pseudo_filesystem(d / "proc/self"));
  fixtures::symlink_to("/proc/self", d / "to_proc");
  EXPECT_TRUE(platform::is_pseudo_filesystem(d / "to_proc")) << "links are followed";
  for (const char* t : {"proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "debugfs", "tracefs",
                        "securityfs", "bpf", "pstore", "configfs", "fusectl", "mqueue", "hugetlbfs", "autofs"})
    EXPECT_TRUE(platform::is_pseudo_type(t)) << t;
  for (const char* t : {"ext4", "tmpfs", "btrfs", "xfs", "vfat", "overlay", "nfs"})
    EXPECT_FALSE(platform::is_pseudo_type(t)) << t;
}

TEST_F(WalkRules, AMarkedFolderOnProcListsNothingAndHashesNothing) {
  // The walk of /proc/self/task once hashed pagemap until it was stopped.
  EXPECT_TRUE(listed("/proc/self/task").empty());
  EXPECT_TRUE(listed("/sys/kernel").empty());
  cat.mark("/proc/self/task");
  Recorder r;
  scantest::scan(cat, {"/proc/self/task/"}, r);
  EXPECT_TRUE(catalogued().empty());
  EXPECT_TRUE(r.shown("没有文件需要校验"));
  EXPECT_TRUE(r.logs.empty());
}

TEST_F(WalkRules, LinksToFoldersAndIntoKernelInterfacesAreNotListed) {
  TempDir outside;
  write_file(outside / "ext", "external");
  write_file(outside / "dir/inner", "inner");
  write_file(tree / "real", "real");
  fixtures::symlink_to(outside / "ext", tree / "to_file");
  fixtures::symlink_to(outside / "dir", tree / "to_dir");
  fixtures::symlink_to("/proc/self", tree / "to_proc");
  fixtures::symlink_to("/proc/self/pagemap", tree / "to_pagemap");
  fixtures::symlink_to("/sys/kernel", tree / "to_sys");
  fixtures::symlink_to("/dev/zero", tree / "to_zero");
  fixtures::symlink_to(tree / "nowhere", tree / "broken");
  std::vector<std::string> want{outside / "ext", tree / "nowhere", tree / "real"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(listed(tree.path()), want) << "a link to a file or a broken link is listed by its target";

  // A record an earlier scan made for the link to the folder goes as vanished.
  const int64_t id = cat.mark(tree.path());
  catalog::Stmt s = cat.db.prepare(
      "insert into target_file (filename, pathname, filesize, modifytime, tp_rowid) values (?, ?, 4096, 1, ?)");
  s.bind(1, outside / "dir").bind(2, outside.path() + "/").bind(3, id).run();
  Recorder r;
  scantest::scan(cat, {tree.path() + "/"}, r);
  std::vector<std::string> recs{outside / "ext", tree / "real"};
  std::sort(recs.begin(), recs.end());
  EXPECT_EQ(catalogued(), recs);
  EXPECT_EQ(r.logged("文件生成校验码"), 0u) << "nothing unreadable was queued";
  EXPECT_EQ(r.logged("文件信息读取"), 1u) << "the broken link alone";
}

TEST_F(WalkRules, ProcAndSysMountedInsideTheTreeAreNotWalked) {
  PrivateMounts m;
  ASSERT_TRUE(m.ok()) << "a private mount namespace: " << m.error();
  write_file(tree / "real", "real");
  ASSERT_EQ(m.add("/proc", tree / "bound_proc", nullptr, MS_BIND | MS_REC), "");
  ASSERT_EQ(m.add("proc", tree / "deep/fresh_proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC), "");
  ASSERT_EQ(m.add("sysfs", tree / "sys", "sysfs", MS_RDONLY), "");
  // tmpfs holds real files: a mount of it is walked like any folder.
  ASSERT_EQ(m.add("tmpfs", tree / "ram", "tmpfs", 0, "size=1m"), "");
  write_file(tree / "ram/kept", "kept");
  ASSERT_TRUE(platform::is_folder(tree / "bound_proc/self/task"));

  std::vector<std::string> want{tree / "ram/kept", tree / "real"};
  EXPECT_EQ(listed(tree.path()), want);
  cat.mark(tree.path());
  Recorder r;
  scantest::scan(cat, {tree.path() + "/"}, r);
  EXPECT_EQ(catalogued(), want);
  EXPECT_TRUE(r.logs.empty());
}

TEST(HashFile, ReadsNoMoreThanTheSizeAtOpening) {
  TempDir d;
  std::string start(scan::kReadBlock + 1000, 'a');
  start[77] = 'b';
  write_file(d / "growing", start);
  std::vector<unsigned char> buf;
  unsigned char dg[64];
  int64_t bytes = 0;
  int blocks = 0;
  // Each block read is followed by more data at the end, as a writer would add it.
  // The growth is capped so that a reader which follows the writer fails instead of filling the disk.
  auto grow = [&](int64_t n) {
    bytes += n;
    if (++blocks > 16) return;
    std::ofstream(d / "growing", std::ios::binary | std::ios::app) << std::string(2 * scan::kReadBlock, 'z');
  };
  ASSERT_TRUE(scan::hash_file(d / "growing", buf, dg, grow, {}));
  EXPECT_EQ(scan::hex_digest(dg), sha512_hex(start));
  EXPECT_EQ(bytes, static_cast<int64_t>(start.size()));
  EXPECT_EQ(blocks, 2);
}
