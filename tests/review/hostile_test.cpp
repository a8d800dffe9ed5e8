// Delete and archive in the real window against a disk that changed between
// the scan and the click: each case changes the tree after the file list is
// shown, presses the button and reads the whole tree back. A refused file
// leaves every entry of the tree as it was, inside the marked folder and out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "platform/safe_fs.h"
#include "review_fixture.h"

using namespace review;

using namespace ui;
using reviewtest::ReviewTest;

namespace {

namespace fs = std::filesystem;

std::string content_of(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry below `root`, links not followed: kind, and for files their
// content and time, for links their target.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string p = it->path().string();
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    std::string what;
    if (S_ISLNK(st.st_mode))
      what = "link " + fs::read_symlink(p).string();
    else if (S_ISDIR(st.st_mode))
      what = "folder";
    else if (S_ISFIFO(st.st_mode))
      what = "fifo";
    else
      what = "file " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
             content_of(p);
    out[p.substr(root.size())] = what;
  }
  return out;
}

// Sets `to`'s times to those of `from`, to the nanosecond.
void copy_times(const std::string& from, const std::string& to) {
  struct stat st {};
  ASSERT_EQ(::lstat(from.c_str(), &st), 0);
  struct timespec ts[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, to.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0);
}

// Rewrites a file with other content of the same size and puts its times back.
void edit_keeping_size_and_time(const std::string& p) {
  struct stat st {};
  ASSERT_EQ(::lstat(p.c_str(), &st), 0);
  std::string c = content_of(p);
  c[c.size() / 2] ^= 0x5a;
  fixtures::write_file(p, c);
  struct timespec ts[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
}

// A file with the same name, content and time as `original` at `copy`.
void look_alike(const std::string& original, const std::string& copy) {
  fixtures::write_file(copy, content_of(original));
  copy_times(original, copy);
}

struct Tree {
  std::string root;  // the test's folder
  std::string m;     // the marked folder, with separator
  std::string f;     // the selected file
  std::string s;     // its only other copy
  std::string out;   // a folder outside the marked one
};

struct Case {
  const char* name;
  const char* op;  // "删除" or "归档"
  bool done;       // the file leaves its place
  const char* cause;  // the log row's reason where it stays
  std::function<void(const Tree&)> change;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void no_change(const Tree&) {}
void survivor_edited(const Tree& t) { edit_keeping_size_and_time(t.s); }
void file_edited(const Tree& t) { edit_keeping_size_and_time(t.f); }
void file_rewritten(const Tree& t) { fixtures::write_file(t.f, "other content, other size"); }
// A folder on the way replaced by a link to a folder that holds a file of the
// same name, content and time; the real folder is moved aside.
void parent_linked(const std::string& real, const std::string& file, const Tree& t, const std::string& tag) {
  const std::string fake = t.out + "/" + tag;
  look_alike(file, fake + "/" + fs::path(file).filename().string());
  fs::rename(real, t.out + "/" + tag + "-real");
  fixtures::symlink_to(fake, real);
}
void file_parent_linked(const Tree& t) { parent_linked(t.m + "a", t.f, t, "fa"); }
void survivor_parent_linked(const Tree& t) { parent_linked(t.m + "b", t.s, t, "sb"); }
void marked_folder_linked(const Tree& t) {
  const std::string fake = t.root + "/lookalike";
  look_alike(t.f, fake + "/a/f.dat");
  look_alike(t.s, fake + "/b/s.dat");
  const std::string m = t.m.substr(0, t.m.size() - 1);
  fs::rename(m, t.root + "/m-real");
  fixtures::symlink_to(fake, m);
}
void file_is_folder(const Tree& t) {
  fs::remove(t.f);
  fixtures::make_dirs(t.f);
}
void file_is_link(const Tree& t) {
  look_alike(t.f, t.out + "/look.dat");
  fs::remove(t.f);
  fixtures::symlink_to(t.out + "/look.dat", t.f);
}
void file_is_fifo(const Tree& t) {
  fs::remove(t.f);
  ASSERT_EQ(::mkfifo(t.f.c_str(), 0644), 0);
}
void file_moved_link_left(const Tree& t) {
  fs::rename(t.f, t.out + "/f.dat");
  fixtures::symlink_to(t.out + "/f.dat", t.f);
}
void file_gone(const Tree& t) { fs::remove(t.f); }
void survivor_is_link(const Tree& t) {
  look_alike(t.s, t.out + "/s.dat");
  fs::remove(t.s);
  fixtures::symlink_to(t.out + "/s.dat", t.s);
}

const Case kCases[] = {
    {"DeleteUnchanged", "删除", true, "", no_change},
    {"DeleteSurvivorEditedSizeAndTimeKept", "删除", false, "（文件与其他副本的内容已不相同）", survivor_edited},
    {"DeleteFileEditedSizeAndTimeKept", "删除", false, "（文件与其他副本的内容已不相同）", file_edited},
    {"DeleteFileRewritten", "删除", false, "（文件自扫描后已改变）", file_rewritten},
    {"DeleteFileParentLinkedToLookAlike", "删除", false, "（路径中有符号链接）", file_parent_linked},
    {"DeleteSurvivorParentLinkedToLookAlike", "删除", false, "（其他副本都已选中或已不存在，保留这最后一份）", survivor_parent_linked},
    {"DeleteMarkedFolderLinkedToLookAlike", "删除", false, "（路径中有符号链接）", marked_folder_linked},
    {"DeleteFileReplacedByFolder", "删除", false, "（文件自扫描后已改变）", file_is_folder},
    {"DeleteFileReplacedByLink", "删除", false, "（路径中有符号链接）", file_is_link},
    {"DeleteFileReplacedByFifo", "删除", false, "（文件自扫描后已改变）", file_is_fifo},
    {"DeleteFileMovedAwayLinkLeft", "删除", false, "（路径中有符号链接）", file_moved_link_left},
    {"DeleteSurvivorReplacedByLink", "删除", false, "（其他副本都已选中或已不存在，保留这最后一份）", survivor_is_link},
    {"DeleteFileGone", "删除", false, "（文件已不存在）", file_gone},
    {"ArchiveUnchanged", "归档", true, "", no_change},
    {"ArchiveFileRewritten", "归档", false, "（文件自扫描后已改变）", file_rewritten},
    {"ArchiveFileParentLinkedToLookAlike", "归档", false, "（路径中有符号链接）", file_parent_linked},
    {"ArchiveMarkedFolderLinkedToLookAlike", "归档", false, "（路径中有符号链接）", marked_folder_linked},
    {"ArchiveFileReplacedByFolder", "归档", false, "（文件自扫描后已改变）", file_is_folder},
    {"ArchiveFileReplacedByLink", "归档", false, "（路径中有符号链接）", file_is_link},
    {"ArchiveFileReplacedByFifo", "归档", false, "（文件自扫描后已改变）", file_is_fifo},
    {"ArchiveFileMovedAwayLinkLeft", "归档", false, "（路径中有符号链接）", file_moved_link_left},
    {"ArchiveFileGone", "归档", false, "（文件已不存在）", file_gone},
};

class HostileDisk : public ReviewTest, public ::testing::WithParamInterface<Case> {};

TEST_P(HostileDisk, RefusesWhatChangedAndTouchesNothingElse) {
  const Case& c = GetParam();
  Tree t{data.path(), data / "m/", data / "m/a/f.dat", data / "m/b/s.dat", data / "out"};
  std::string x(5000, '\0');
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<char>('a' + (i * 7) % 26);
  mark(data / "m");
  add(t.f, x);
  add(t.s, x);
  fixtures::make_dirs(t.out);
  const std::string arch = data / "archive";
  fixtures::make_dirs(arch);
  fixtures::ui_state().settings.purge_dir = arch;
  refresh();
  select_row(treeview_Clean_MasterPath, 4, t.m);
  ASSERT_EQ(column(treeview_Clean_File, 1), (std::vector<std::string>{t.f, t.s}));

  c.change(t);
  auto expected = snapshot(t.root);
  if (c.done) {
    const std::string rel = t.f.substr(t.root.size());
    if (std::string(c.op) == "归档") expected["/archive/f.dat"] = expected[rel];
    expected.erase(rel);
  }

  select_files({t.f});
  invoke(std::string(c.op) == "删除" ? button_Clean_File_Remove : button_Clean_File_Move2Purge);

  const std::string W = c.op;
  ASSERT_FALSE(boxes.boxes.empty());
  EXPECT_EQ(boxes.boxes.back().title, W + "处理结果");
  const bool last_copy = std::string(c.cause).find("最后一份") != std::string::npos;
  EXPECT_EQ(boxes.boxes.back().message,
            c.done      ? "成功：1；失败：0。"
            : last_copy ? "成功：0；失败：1。\n其中1个文件是其重复组中仅剩的一份（其他副本也已选中或已不存在），已保留。"
                        : "成功：0；失败：1。");
  EXPECT_EQ(snapshot(t.root), expected);
  EXPECT_EQ(log_entries(), (std::vector<std::vector<std::string>>{
                               {W, c.done ? "\xEF\xB8\x8F已" + W : W + "失败！" + c.cause, t.f}}));
  EXPECT_EQ(count_records("filename = '" + t.f + "'"), c.done ? 0 : 1);
  EXPECT_EQ(count_records("filename = '" + t.s + "'"), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileDisk, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace

class OutsideMarked : public ReviewTest {};

// The walk lists a file reached through a link by its real path, outside the
// marked folder; the list shows it as a copy, but it is neither deleted nor
// archived.
TEST_F(OutsideMarked, ARecordReachedThroughALinkIsShownButNeverActedOn) {
  const std::string x(3000, 'x');
  mark(data / "m");
  const std::string inside = add(data / "m/b/s.dat", x);
  const std::string outside = add(data / "out/x.dat", x);
  fixtures::symlink_to(data / "out", data / "m/l");
  const std::string arch = data / "archive";
  fixtures::make_dirs(arch);
  fixtures::ui_state().settings.purge_dir = arch;
  refresh();
  select_row(treeview_Clean_MasterPath, 4, data / "m/");
  ASSERT_EQ(column(treeview_Clean_File, 1), (std::vector<std::string>{inside, outside}));
  const auto before = snapshot(data.path());
  for (const std::string W : {"删除", "归档"}) {
    select_files({outside});
    invoke(W == "删除" ? button_Clean_File_Remove : button_Clean_File_Move2Purge);
    EXPECT_EQ(boxes.boxes.back().message, "成功：0；失败：1。") << W;
    EXPECT_EQ(log_entries().front(), (std::vector<std::string>{W, W + "失败！（文件不在标记的目录中）", outside}));
  }
  EXPECT_EQ(snapshot(data.path()), before);
  EXPECT_EQ(count_records(), 2);
}

// Another program saves a new version over the file by a rename in the
// moment between the last check and the removal. The new version is never
// compared, so it must stay under the file's name whatever the moment.
class LastInstant : public ReviewTest {};

TEST_F(LastInstant, ANewVersionRenamedOverTheFileSurvives) {
  const std::string x(5000, 'x'), fresh = "a new version, never compared";
  mark(data / "m");
  const std::string f = add(data / "m/a/f.dat", x), s = add(data / "m/b/s.dat", x);
  refresh();
  select_row(treeview_Clean_MasterPath, 4, data / "m/");
  const double stamp = platform::lstat_path(f)->mtime;
  struct Moment {
    platform::RemovalMoment at;
    bool removed;  // the compared file itself is gone
  };
  // The removal of the compared file comes last: its record goes with it.
  for (const Moment& mo : {Moment{platform::RemovalMoment::BeforeTakeOut, false},
                           Moment{platform::RemovalMoment::BeforeUnlink, true}}) {
    fixtures::write_file(f, x);
    fixtures::set_mtime(f, stamp);
    int seen = 0;
    platform::set_removal_seam([&](platform::RemovalMoment m, const platform::HeldFile&) {
      if (m != mo.at || seen++) return;
      fixtures::write_file(data / "m/a/.f.dat.new", fresh);
      fs::rename(data / "m/a/.f.dat.new", f);
    });
    select_files({f});
    invoke(button_Clean_File_Remove);
    platform::set_removal_seam(nullptr);
    const int at = static_cast<int>(mo.at);
    EXPECT_EQ(seen, 1) << at;
    EXPECT_EQ(content_of(f), fresh) << at;
    EXPECT_EQ(content_of(s), x) << at;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(data / "m/a")) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"f.dat"}) << at;
    EXPECT_EQ(boxes.boxes.back().message, mo.removed ? "成功：1；失败：0。" : "成功：0；失败：1。") << at;
    EXPECT_EQ(log_entries().front(),
              (std::vector<std::string>{"删除", mo.removed ? "\xEF\xB8\x8F已删除" : "删除失败！（文件自扫描后已改变）", f}))
        << at;
  }
}
