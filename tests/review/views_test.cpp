// Delete and archive in the real window where a copy is no copy of its own:
// the same files seen again through a FUSE view or an overlay mounted inside
// the marked folder, and a file that another program still writes. Every
// content must be on the disk afterwards, read back once the views are gone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

#include "review/cleanup_core.h"
#include "review_fixture.h"

using namespace ui;
using reviewtest::ReviewTest;

namespace {

std::string content_of(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Mounts made here are seen by this test process alone and go with it.
bool private_mounts(std::string& error) {
  if (unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) return true;
  error = std::strerror(errno);
  return false;
}

struct View {
  const char* name;
  // Shows `real` again at `view`; empty text on success.
  std::string (*mount_at)(const std::string& real, const std::string& view, const std::string& scratch);
};
void PrintTo(const View& v, std::ostream* os) { *os << v.name; }

std::string bindfs_view(const std::string& real, const std::string& view, const std::string&) {
  const std::string cmd = "bindfs '" + real + "' '" + view + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::strerror(errno);
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int rc = pclose(p);
  return rc == 0 ? std::string() : "bindfs: " + out;
}

std::string overlay_view(const std::string& real, const std::string& view, const std::string& scratch) {
  fixtures::make_dirs(scratch + "/up");
  fixtures::make_dirs(scratch + "/work");
  const std::string opts = "lowerdir=" + real + ",upperdir=" + scratch + "/up,workdir=" + scratch + "/work";
  if (mount("overlay", view.c_str(), "overlay", 0, opts.c_str()) != 0) return std::strerror(errno);
  return {};
}

const View kViews[] = {{"Bindfs", bindfs_view}, {"Overlay", overlay_view}};

class SecondView : public ReviewTest, public ::testing::WithParamInterface<View> {};

TEST_P(SecondView, IsNoSurvivorOfTheFileItShows) {
  std::string error;
  ASSERT_TRUE(private_mounts(error)) << "a private mount namespace: " << error;
  const std::string m = data / "m/", real = data / "m/real", view = data / "m/view";
  std::vector<std::string> contents, real_files, view_files;
  for (int i = 0; i < 4; ++i) {
    contents.push_back(std::string(3000 + i, static_cast<char>('k' + i)));
    real_files.push_back(real + "/f" + std::to_string(i));
    view_files.push_back(view + "/f" + std::to_string(i));
    fixtures::write_file(real_files[i], contents[i]);
  }
  fixtures::make_dirs(view);
  ASSERT_EQ(GetParam().mount_at(real, view, data / "scratch"), "");
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{view};
  // The view shows each file with its inode number, size and time, on
  // another device: a scan records both as copies of each other.
  for (int i = 0; i < 4; ++i) {
    const auto r = platform::lstat_path(real_files[i]), v = platform::lstat_path(view_files[i]);
    ASSERT_TRUE(r && v) << view_files[i];
    ASSERT_EQ(content_of(view_files[i]), contents[i]);
    const std::string sum = reviewtest::sha512_hex(contents[i]);
    add_record(real_files[i], sum);
    add_record(view_files[i], sum);
  }
  mark(m);
  fixtures::ui_state().settings.purge_dir = data / "archive";
  fixtures::make_dirs(data / "archive");
  refresh();
  select_row(treeview_Clean_MasterPath, 4, m);
  ASSERT_EQ(column(treeview_Clean_File, 1).size(), 8u);

  // The real files first, then the views' names: each is refused as the
  // last copy of its content.
  for (const auto* chosen : {&real_files, &view_files}) {
    select_files(*chosen);
    invoke(button_Clean_File_Remove);
    EXPECT_EQ(boxes.boxes.back().message,
              "成功：0；失败：4。\n其中4个文件是其重复组中仅剩的一份（其他副本也已选中或已不存在），已保留。");
    const auto log = log_entries();
    ASSERT_GE(log.size(), 4u);
    std::vector<std::string> logged;
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(log[k].at(1), "删除失败！（其他副本都已选中或已不存在，保留这最后一份）") << log[k].at(2);
      logged.push_back(log[k].at(2));
    }
    std::sort(logged.begin(), logged.end());
    EXPECT_EQ(logged, *chosen);
  }
  EXPECT_EQ(count_records(), 8);

  ASSERT_EQ(umount2(view.c_str(), MNT_DETACH), 0) << std::strerror(errno);
  unmount.at.clear();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(content_of(real_files[i]), contents[i]) << real_files[i];
}

INSTANTIATE_TEST_SUITE_P(Views, SecondView, ::testing::ValuesIn(kViews),
                         [](const ::testing::TestParamInfo<View>& i) { return std::string(i.param.name); });

// Another program holds the file open for writing while the delete or the
// archive runs: the file stays where it is, and what the writer writes
// afterwards is on the disk.
class OpenForWriting : public ReviewTest {};

TEST_F(OpenForWriting, AFileBeingWrittenIsNeitherDeletedNorArchived) {
  const std::string x(4000, 'w'), more(3600, 'n');
  mark(data / "m");
  const std::string f = add(data / "m/a/f.dat", x);
  add(data / "m/b/s.dat", x);
  fixtures::ui_state().settings.purge_dir = data / "archive";
  fixtures::make_dirs(data / "archive");
  refresh();
  select_row(treeview_Clean_MasterPath, 4, data / "m/");
  ASSERT_EQ(column(treeview_Clean_File, 1).size(), 2u);

  const double stamp = platform::lstat_path(f)->mtime;
  for (const std::string W : {"删除", "归档"}) {
    fixtures::write_file(f, x);
    fixtures::set_mtime(f, stamp);
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      const int fd = open(f.c_str(), O_WRONLY | O_APPEND);
      char c = fd >= 0 ? 'y' : 'n';
      if (write(ready[1], &c, 1) != 1 || fd < 0) _exit(1);
      while (read(go[0], &c, 1) < 0) {
      }
      _exit(write(fd, more.data(), more.size()) == static_cast<ssize_t>(more.size()) && close(fd) == 0 ? 0 : 2);
    }
    close(ready[1]);
    close(go[0]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    select_files({f});
    invoke(W == "删除" ? button_Clean_File_Remove : button_Clean_File_Move2Purge);
    EXPECT_EQ(boxes.boxes.back().message, "成功：0；失败：1。") << W;
    EXPECT_EQ(log_entries().front(), (std::vector<std::string>{W, W + "失败！（文件正被其他程序写入）", f}));

    ASSERT_EQ(write(go[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << W;
    close(ready[0]);
    close(go[1]);
    EXPECT_EQ(content_of(f), x + more) << W;
    EXPECT_TRUE(platform::list_dir(data / "archive").empty()) << W;
  }
  EXPECT_EQ(count_records(), 2);
}

// Where no lease can be had (here: a file of another owner, the lease
// capability dropped), whether another program writes the file cannot be
// known: the delete fails with its own reason and so does a move to another
// file system; a rename within the file system keeps every byte a writer
// adds, so the archive there goes ahead.
TEST_F(OpenForWriting, WithoutALeaseOnlyARenameWithinTheFileSystemGoesAhead) {
  const std::string x(4000, 'l');
  mark(data / "m");
  const std::string f = add(data / "m/a/f.dat", x), g = add(data / "m/a/g.dat", x);
  add(data / "m/b/s.dat", x);
  refresh();
  for (const auto& p : {f, g}) ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
  const std::string near = data / "archive", far = data / "ram";
  fixtures::make_dirs(near);
  fixtures::make_dirs(far);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2]{};
    if (syscall(SYS_capget, &head, caps) != 0) _exit(10);
    caps[0].effective &= ~(1u << CAP_LEASE);
    if (syscall(SYS_capset, &head, caps) != 0) _exit(11);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", far.c_str(), "tmpfs", 0, "size=1m") != 0)
      _exit(12);
    int causes[3];
    try {
      catalog::Db db = catalog::open_connection(fixtures::ui_state().catalog.DB_File);
      auto run = [&db](const std::string& W, const std::string& file, const std::string& to) {
        review::CleanEvents ev;
        ev.archive_folder = [to] { return std::optional<std::string>(to); };
        const review::CleanOutcome o = review::clean_files(db, W, {file}, ev);
        return o.process_result.size() == 1 ? static_cast<int>(o.process_result[0].cause) : -1;
      };
      causes[0] = run("删除", f, near);
      causes[1] = run("归档", f, far);
      causes[2] = run("归档", g, near);
    } catch (...) {
      _exit(13);
    }
    _exit(write(out[1], causes, sizeof causes) == sizeof causes ? 0 : 14);
  }
  close(out[1]);
  int causes[3] = {-1, -1, -1};
  ASSERT_EQ(read(out[0], causes, sizeof causes), static_cast<ssize_t>(sizeof causes));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(causes[0], static_cast<int>(review::FailCause::NoLease));
  EXPECT_EQ(causes[1], static_cast<int>(review::FailCause::NoLease));
  EXPECT_EQ(causes[2], static_cast<int>(review::FailCause::None));
  EXPECT_EQ(content_of(f), x);
  EXPECT_FALSE(platform::exists(g));
  EXPECT_EQ(content_of(near + "/g.dat"), x);
}

}  // namespace
