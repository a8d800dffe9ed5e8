// Delete and archive in the real window, on real files: what leaves the disk,
// what the catalogue and the log say afterwards, and what is refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "review/cleanup_core.h"
#include "ui/tab_conf.h"
#include "ui/tab_db.h"
#include "review_fixture.h"

using namespace review;

using namespace ui;
using reviewtest::ReviewTest;

namespace {
// The log checks compare these texts byte for byte, so the three escaped bytes at the front are
// part of the expected value and have to stay.
const std::string kDone = "\xEF\xB8\x8F已删除";
const std::string kArchived = "\xEF\xB8\x8F已归档";
}  // namespace

// Each test adds files and records below M(), shows that folder, then presses buttons and reads
// back the boxes, the log, the records and the disk. The helpers here query through the same
// connection as the window, so they see the state the run left behind.
class CleanupTest : public ReviewTest {
 protected:
  // Ends in a slash, so file names are appended directly; the tests also use it as the key by
  // which the folder's row is found.
  std::string M() { return data / "m/"; }
  // Call this after the files and records of a test are in place: the refresh comes first, and the
  // row for M() can only be selected once it is listed.
  void show_master() {
    refresh();
    select_row(treeview_Clean_MasterPath, 4, M());
  }
  // Keeps three cases apart: nullopt when the file has no record, -1 when the record's count is
  // NULL, otherwise the stored count.
  std::optional<int64_t> dup_count(const std::string& path) {
    catalog::Stmt st = fixtures::conn().prepare("select dup_count from target_file where filename = ? ;");
    st.bind(1, path);
    if (!st.step()) return std::nullopt;
    return st.col_opt_int(0).value_or(-1);
  }
  // Asks only whether the row is there; the count stored in it does not matter.
  bool cached(const std::string& key) {
    catalog::Stmt st = fixtures::conn().prepare("select 1 from path_stat where pathname = ? ;");
    st.bind(1, key);
    return st.step();
  }
  // 25 pairs of copies, k<i> and z/d<i>; gives the z/ ones, which the
  // select-all-but-one button chooses.
  std::vector<std::string> add_pairs() {
    // Lengths run from 100 to 124 bytes, so no two pairs share content and each one forms its own
    // group of two. The 50 files give 25 selected ones, enough for progress texts at 10 and 20.
    std::vector<std::string> chosen;
    for (int i = 0; i < 25; ++i) {
      std::string content(100 + i, 'a' + static_cast<char>(i % 26));
      add(M() + "k" + std::to_string(i), content);
      chosen.push_back(add(M() + "z/d" + std::to_string(i), content));
    }
    return chosen;
  }
  // Commits at once, so that the insert is not left pending in an open transaction when the run
  // under test starts.
  void add_cache_row(const std::string& key) {
    catalog::Stmt st = fixtures::conn().prepare("insert into path_stat (pathname, dup_count) values (?, 0) ;");
    st.bind(1, key);
    st.run();
    fixtures::conn().commit();
  }
};

// Two groups, three copies of x and two of y, whose names hold spaces, quotes, SQL wildcards,
// brackets and Chinese characters. Any step that pasted a path unescaped into a statement or a
// widget command would miss the file or fail.
TEST_F(CleanupTest, DeletesTheChosenCopiesWithAwkwardNames) {
  mark(data / "m");
  const std::string x(300, 'x'), y(200, 'y');
  const std::string keep1 = add(M() + "a b.txt", x);
  const std::string quote = add(M() + "it's \"q\".txt", x);
  const std::string deep = add(M() + "keep/orig.txt", x);
  const std::string keep2 = add(M() + "100%_[x].txt", y);
  const std::string chinese = add(M() + "中文/中文 文件.txt", y);
  show_master();
  // One cached row belongs to a folder that loses a file, the other to a folder the run never
  // touches. The first has to be gone afterwards and the second still there, so clearing the whole
  // cache would fail as well.
  add_cache_row(M() + "中文/");
  add_cache_row("/unrelated/");
  record_statuses();

  invoke(button_Clean_File_Select_Not1);
  ASSERT_EQ(selected_files(), (std::vector<std::string>{quote, deep, chinese}));
  // Drops earlier boxes, so that index 0 below is the confirmation and index 1 the result.
  boxes.boxes.clear();
  invoke(button_Clean_File_Remove);

  ASSERT_GE(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].kind, "askyesno");
  EXPECT_EQ(boxes.boxes[0].title, "文件删除确认");
  EXPECT_EQ(boxes.boxes[0].message, "共删除3个文件，请确认。");
  EXPECT_EQ(boxes.boxes[1].kind, "showinfo");
  EXPECT_EQ(boxes.boxes[1].title, "删除处理结果");
  EXPECT_EQ(boxes.boxes[1].message, "成功：3；失败：0。");
  EXPECT_TRUE(saw_status("已执行3 个重复文件 删除。成功：3 ；失败：0 。"));

  for (const auto& gone : {quote, deep, chinese}) EXPECT_FALSE(platform::exists(gone)) << gone;
  for (const auto& kept : {keep1, keep2}) EXPECT_TRUE(platform::exists(kept)) << kept;
  EXPECT_EQ(count_records(), 2);
  // The groups had three and two members; the counts of the survivors must follow the deletion
  // down to 1.
  EXPECT_EQ(dup_count(keep1), 1);
  EXPECT_EQ(dup_count(keep2), 1);
  EXPECT_FALSE(cached(M() + "中文/"));
  EXPECT_TRUE(cached("/unrelated/"));

  // Handed to the log in path order, so the last path stands on top.
  EXPECT_EQ(log_entries(), (std::vector<std::vector<std::string>>{
                               {"删除", kDone, chinese}, {"删除", kDone, deep}, {"删除", kDone, quote}}));
  // The survivors left their groups: the refreshed file list is empty.
  EXPECT_EQ(var("label_Clean_File_CountVar"), "0 项");
  EXPECT_EQ(state(button_Clean_File_Remove), "normal");
  EXPECT_FALSE(fixtures::ui_state().run.cleanup_running);
}

// Six groups of two, one per letter, each with its own length so that they never mix. Seven files
// are selected and only t2 may go: it alone is unchanged and has an unselected, unchanged,
// independent copy, t1.
TEST_F(CleanupTest, NeverDeletesTheLastCopyNorAChangedFile) {
  mark(data / "m");
  const std::string p1 = add(M() + "p1", std::string(11, 'p')), p2 = add(M() + "p2", std::string(11, 'p'));
  const std::string q1 = add(M() + "q1", std::string(12, 'q')), q2 = add(M() + "q2", std::string(12, 'q'));
  const std::string r1 = add(M() + "r1", std::string(13, 'r')), r2 = add(M() + "r2", std::string(13, 'r'));
  const std::string s1 = add(M() + "s1", std::string(14, 's')), s2 = add(M() + "s2", std::string(14, 's'));
  const std::string t1 = add(M() + "t1", std::string(15, 't')), t2 = add(M() + "t2", std::string(15, 't'));
  // u2 is the same file as u1 under a second name: no independent copy.
  const std::string u1 = add(M() + "u1", std::string(16, 'u')), u2 = M() + "u2";
  ASSERT_EQ(::link(u1.c_str(), u2.c_str()), 0);
  // The link is entered with the hash of the shared content, so by the catalogue alone u1 and u2
  // look like two copies. Only a look at the files themselves shows that removing u2 would leave
  // no second copy.
  add_record(u2, reviewtest::sha512_hex(std::string(16, 'u')));
  show_master();
  // These changes have to follow the adding of the records and show_master(), because they stand
  // for what happens on disk after the scan.
  fixtures::set_mtime(q2, 1000000000);     // the selected copy changed since the scan
  ASSERT_TRUE(platform::remove_file(r1).empty());  // the only other copy is gone
  // The new content has the same 14 bytes of length, so the size does not give the change away.
  fixtures::write_file(s1, std::string(14, 'S'));  // the other copy was rewritten
  fixtures::set_mtime(s1, 1000000000);

  select_files({p1, p2, q2, r2, s2, t2, u2});
  const std::string kLast = "删除失败！（其他副本都已选中或已不存在，保留这最后一份）";
  invoke(button_Clean_File_Remove);

  // The five are p1, p2, r2, s2 and u2; the sixth failure is q2, refused because it changed
  // itself, and so it is not counted in the second sentence.
  EXPECT_EQ(boxes.boxes.back().message,
            "成功：1；失败：6。\n其中5个文件是其重复组中仅剩的一份（其他副本也已选中或已不存在），已保留。");
  // r1 is missing from this list because the test removed it itself. Its record stays, which is
  // why 11 of the 12 records remain: only that of t2 goes.
  for (const auto& kept : {p1, p2, q1, q2, r2, s1, s2, t1, u1, u2}) EXPECT_TRUE(platform::exists(kept)) << kept;
  EXPECT_FALSE(platform::exists(t2));
  EXPECT_EQ(count_records(), 11);
  // Failures first, each group in path order; the log shows the last on top.
  EXPECT_EQ(log_entries(), (std::vector<std::vector<std::string>>{{"删除", kDone, t2},
                                                                  {"删除", kLast, u2},
                                                                  {"删除", kLast, s2},
                                                                  {"删除", kLast, r2},
                                                                  {"删除", "删除失败！（文件自扫描后已改变）", q2},
                                                                  {"删除", kLast, p2},
                                                                  {"删除", kLast, p1}}));
}

// Holds the addresses of the widget names, not copies, so the names are read only when a test runs
// and the order in which global strings are built does not matter.
const std::string* const kRefusedDuringRun[] = {
    &button_Clean_File_Remove, &button_Clean_File_Move2Purge, &Button_DB_ScanAll,   &Button_DB_Scan,
    &Button_ED_ScanAll,        &Button_ED_Scan,               &Button_DB_Cancel,    &button_Conf_DBV,
    &button_Conf_DBReset,      &Button_Conf_Filesize};

// Some of them are off before the run too (no folder chosen): each gets back
// the state it had.
template <size_t N>
std::vector<std::string> states_of(const std::string* const (&buttons)[N]) {
  // The states come in the order of the array, so two snapshots can be compared with == to show
  // that a run gave every button its former state back.
  std::vector<std::string> out;
  for (const std::string* b : buttons) out.push_back(tk::cget(*b, "-state"));
  return out;
}

TEST_F(CleanupTest, ProgressCommitsFirstAndLocksTheButtons) {
  mark(data / "m");
  add_pairs();
  show_master();
  record_statuses();
  int checked = 0;
  on_status = [&] {
    // rfind at position 0 is a test for a prefix. It lets only the progress texts through; the
    // summary and the texts of the refresh come when the run's locks need no longer hold.
    if (ui::label_Status_BarVar.get().rfind("正在删除", 0) != 0) return;
    ++checked;
    // The work so far is committed before the text appears, so the catalogue's write lock is free
    // while the window handles events.
    EXPECT_FALSE(fixtures::conn().in_transaction());
    EXPECT_TRUE(fixtures::ui_state().run.cleanup_running);
    // Every button whose work the run would refuse is off, as during a scan.
    for (const std::string* b : kRefusedDuringRun) EXPECT_EQ(state(*b), "disabled") << *b;
    // A second run cannot start inside the first.
    size_t before = boxes.boxes.size();
    // Calls the handler directly, because a disabled Tk button ignores an invoke and would hide
    // whether the handler itself refuses. A run that did start would show at least one more box.
    Fn_Clean_File_Remove(fixtures::ui_state());
    EXPECT_EQ(boxes.boxes.size(), before);
  };
  invoke(button_Clean_File_Select_Not1);
  ASSERT_EQ(selected_files().size(), 25u);
  const auto before = states_of(kRefusedDuringRun);
  invoke(button_Clean_File_Remove);
  // The callback refers to local variables of this test, so it is taken off before they go out of
  // scope.
  on_status = nullptr;
  // Progress is told after every tenth file: 10 of 25 is 40% and 20 of 25 is 80%. The last five
  // files bring no text of their own, only the summary.
  EXPECT_EQ(checked, 2);
  EXPECT_TRUE(saw_status("正在删除重复文件，已删除 10个文件，共25，完成40%"));
  EXPECT_TRUE(saw_status("正在删除重复文件，已删除 20个文件，共25，完成80%"));
  EXPECT_TRUE(saw_status("已执行25 个重复文件 删除。成功：25 ；失败：0 。"));
  EXPECT_EQ(count_records(), 25);
  EXPECT_EQ(states_of(kRefusedDuringRun), before);
}

TEST_F(CleanupTest, NothingSelectedOrAnsweredNoChangesNothing) {
  mark(data / "m");
  const std::string a = add(M() + "a", "same"), b = add(M() + "b", "same");
  show_master();
  boxes.boxes.clear();
  invoke(button_Clean_File_Remove);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "没有需要处理的文件");
  EXPECT_EQ(boxes.boxes[0].message, "请先选择要删除的文件。");

  // The folder must be set and exist here; otherwise the archive button would complain about the
  // folder before it looks at the selection.
  fixtures::ui_state().settings.purge_dir = data / "archive";
  fixtures::make_dirs(*fixtures::ui_state().settings.purge_dir);
  invoke(button_Clean_File_Move2Purge);
  EXPECT_EQ(boxes.boxes.back().message, "请先选择要归档的文件。");

  record_statuses();
  select_files({b});
  // Queues the reply to the next question. The tests that queue nothing rely on the confirmation
  // being accepted.
  boxes.answers.push_back("no");
  invoke(button_Clean_File_Remove);
  EXPECT_EQ(boxes.boxes.back().kind, "askyesno");
  EXPECT_TRUE(platform::exists(b));
  EXPECT_EQ(count_records(), 2);
  EXPECT_TRUE(log_rows().empty());
  // Recording began just before the refused confirmation, so an empty list shows that the run did
  // not even begin.
  EXPECT_TRUE(statuses.empty());
}

TEST_F(CleanupTest, ArchiveRefusesWithoutAnExistingArchiveFolder) {
  mark(data / "m");
  add(M() + "a", "same");
  add(M() + "b", "same");
  show_master();
  fixtures::ui_state().settings.purge_dir.reset();
  boxes.boxes.clear();
  invoke(button_Clean_File_Move2Purge);  // nothing selected: the folder is checked first
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "归档失败");
  EXPECT_EQ(boxes.boxes[0].message, "请先到<软件设置>标签设置归档目录。");
  // A folder that is set but missing has its own message, different from the one for no folder at
  // all.
  fixtures::ui_state().settings.purge_dir = data / "no such folder";
  invoke(button_Clean_File_Move2Purge);
  EXPECT_EQ(boxes.boxes.back().title, "归档失败");
  EXPECT_EQ(boxes.boxes.back().message, "设置的归档目录不存在。");
  // One box for each press: neither attempt got as far as a confirmation.
  EXPECT_EQ(boxes.boxes.size(), 2u);
}

// Four groups, one for each naming case: a.txt and a_001.txt are taken, so a_002.txt is used; for
// b a folder holds the numbered name; c is free and keeps its name; full has no name left. In each
// group the copy in the subfolder is the one selected.
TEST_F(CleanupTest, ArchiveTakesTheFirstFreeNameAndNeverReplaces) {
  mark(data / "m");
  const std::string arch = data / "archive";
  fixtures::write_file(arch + "/a.txt", "old a");
  fixtures::write_file(arch + "/a_001.txt", "old a1");
  fixtures::write_file(arch + "/b.txt", "old b");
  fixtures::make_dirs(arch + "/b_001.txt");  // a folder blocks the name too
  fixtures::write_file(arch + "/full.txt", "0");
  // With full.txt itself this takes 1000 names, full.txt and full_001.txt to full_999.txt, so the
  // search for a free name runs to its end.
  for (int i = 1; i <= 999; ++i) {
    char n[32];
    std::snprintf(n, sizeof n, "/full_%03d.txt", i);
    fixtures::write_file(arch + n, "0");
  }
  fixtures::ui_state().settings.purge_dir = arch;
  const std::string a = add(M() + "x/a.txt", std::string(40, 'a'));
  add(M() + "a.txt", std::string(40, 'a'));
  const std::string b = add(M() + "y/b.txt", std::string(41, 'b'));
  add(M() + "b.txt", std::string(41, 'b'));
  const std::string c = add(M() + "z/c d 'e' [f] 中.txt", std::string(42, 'c'));
  add(M() + "c.txt", std::string(42, 'c'));
  const std::string full = add(M() + "w/full.txt", std::string(43, 'f'));
  add(M() + "full.txt", std::string(43, 'f'));
  show_master();

  invoke(button_Clean_File_Select_Not1);
  ASSERT_EQ(selected_files().size(), 4u);
  invoke(button_Clean_File_Move2Purge);
  // The confirmation is the last box but one, with the result after it; counting from the end
  // ignores boxes shown earlier.
  EXPECT_EQ(boxes.boxes[boxes.boxes.size() - 2].title, "文件归档确认");
  EXPECT_EQ(boxes.boxes[boxes.boxes.size() - 2].message, "共归档4个文件，请确认。");
  EXPECT_EQ(boxes.boxes.back().title, "归档处理结果");
  EXPECT_EQ(boxes.boxes.back().message, "成功：3；失败：1。");

  // A missing file reads as an empty string, which matches none of the contents expected below, so
  // a lost file fails the check too.
  auto content = [](const std::string& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(content(arch + "/a.txt"), "old a");
  EXPECT_EQ(content(arch + "/a_001.txt"), "old a1");
  EXPECT_EQ(content(arch + "/a_002.txt"), std::string(40, 'a'));
  EXPECT_EQ(content(arch + "/b.txt"), "old b");
  EXPECT_TRUE(platform::is_folder(arch + "/b_001.txt"));
  EXPECT_EQ(content(arch + "/b_002.txt"), std::string(41, 'b'));
  EXPECT_EQ(content(arch + "/c d 'e' [f] 中.txt"), std::string(42, 'c'));
  for (const auto& moved : {a, b, c}) EXPECT_FALSE(platform::exists(moved));
  // All 999 numbered names taken: the file stays, with its record.
  EXPECT_TRUE(platform::exists(full));
  EXPECT_EQ(count_records("filename = '" + full + "'"), 1);
  // Eight records were added and three files moved. An archived file leaves the catalogue just as
  // a deleted one does.
  EXPECT_EQ(count_records(), 5);
  EXPECT_EQ(log_entries(), (std::vector<std::vector<std::string>>{{"归档", kArchived, c},
                                                                  {"归档", kArchived, b},
                                                                  {"归档", kArchived, a},
                                                                  {"归档", "归档失败！（归档目录中已没有可用的文件名）", full}}));
}

// Opening folders runs xdg-open with the folder as its one argument.
TEST_F(CleanupTest, OpensTheSelectedFolderOrWarns) {
  mark(data / "m");
  add(M() + "a", "same");
  add(M() + "b", "same");
  show_master();
  fixtures::TempDir bin;
  const std::string out = bin / "args";
  fixtures::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + out + ".tmp'\nmv '" + out +
                                             ".tmp' '" + out + "'\n");
  chmod((bin / "xdg-open").c_str(), 0755);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.path() + ":" + old_path).c_str(), 1);

  invoke(button_Clean_Master_OpenDir);
  // Waits at most 5 seconds (500 times 10 ms), since the launcher runs as a process of its own. If
  // it never writes, both strings stay empty and the comparisons fail.
  for (int i = 0; i < 500 && !platform::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(out);
  std::string argc, arg;
  std::getline(in, argc);
  std::getline(in, arg);
  EXPECT_EQ(argc, "1");
  EXPECT_EQ(arg, M());

  boxes.boxes.clear();
  Fn_OpenFolder(data / "gone it's/");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "无法打开目录");
  EXPECT_EQ(boxes.boxes[0].message, "无法打开目录：\n" + (data / "gone it's/") + " 。\n目录可能已经不存在，建议重新扫描。");

  // A folder that is there but no launcher to open it: the box blames the
  // launcher, not the folder.
  const std::string head = "无法打开目录：\n" + M() + " 。\n";
  // Three ways for the launcher to fail: no such file in the path, a script whose interpreter does
  // not exist, and a file without execute permission. The second makes exec report "no such file"
  // although the script is there, so that error alone cannot tell it from the first; the messages
  // must still differ.
  fixtures::TempDir no_launcher, broken_launcher, unrunnable_launcher;
  fixtures::write_file(broken_launcher / "xdg-open", "#!/nonexistent/interpreter\n");
  chmod((broken_launcher / "xdg-open").c_str(), 0755);
  fixtures::write_file(unrunnable_launcher / "xdg-open", "#!/bin/sh\n");
  chmod((unrunnable_launcher / "xdg-open").c_str(), 0644);
  const std::pair<std::string, std::string> launchers[] = {
      {no_launcher.path(), head + "找不到用来打开目录的程序 xdg-open，请安装 xdg-utils。"},
      {broken_launcher.path(), head + "用来打开目录的程序 xdg-open 无法启动。"},
      {unrunnable_launcher.path(), head + "用来打开目录的程序 xdg-open 无法启动。"},
  };
  for (const auto& [path, message] : launchers) {
    boxes.boxes.clear();
    // The path is replaced, not extended, so that an installed launcher cannot be found. It is put
    // back before the ASSERT, which would otherwise leave the test with the path still changed.
    setenv("PATH", path.c_str(), 1);
    Fn_OpenFolder(M());
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_EQ(boxes.boxes.size(), 1u) << path;
    EXPECT_EQ(boxes.boxes[0].kind, "showwarning");
    EXPECT_EQ(boxes.boxes[0].title, "无法打开目录");
    EXPECT_EQ(boxes.boxes[0].message, message) << path;
  }
  boxes.boxes.clear();

  // The related button with no related folder disables itself.
  tk::set_state(button_Clean_Relative_OpenDir, "normal");
  fixtures::ui_state().review.treeview_Relative_Selected_Path.clear();
  invoke(button_Clean_Relative_OpenDir);
  EXPECT_EQ(state(button_Clean_Relative_OpenDir), "disabled");
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(CleanupTest, StatusTextsKeepComingWhileALargeFileIsCompared) {
  mark(data / "m");
  // The file is 1 MiB longer than the amount of bytes after which a text is due, so comparing it
  // passes that mark once and not a second time.
  std::string big(kStatusEveryBytes + (1 << 20), 'b');
  big[big.size() - 1] = 'e';
  const std::string a = add(M() + "a.bin", big), b = add(M() + "z/b.bin", big);
  big.clear();
  show_master();
  record_statuses();
  select_files({b});
  invoke(button_Clean_File_Remove);
  // One file, no tenth: a text while it is compared, then the summary (the
  // refresh's own texts follow).
  ASSERT_GE(statuses.size(), 2u);
  // Cuts off the texts of the refresh. The size check before it matters: on a shorter list, resize
  // would add empty strings instead.
  statuses.resize(2);
  EXPECT_EQ(statuses, (std::vector<std::string>{"正在删除重复文件，已删除 1个文件，共1，完成100%",
                                                "已执行1 个重复文件 删除。成功：1 ；失败：0 。"}));
  EXPECT_TRUE(platform::exists(a));
  EXPECT_FALSE(platform::exists(b));
}

// Another program holds the catalogue's write lock for longer than the busy
// timeout: the run ends before it touches a file.
TEST_F(CleanupTest, ALockedCatalogueEndsTheRunBeforeAnythingIsRemoved) {
  mark(data / "m");
  const std::string a = add(M() + "a", "same"), b = add(M() + "b", "same");
  show_master();
  // Shortens the wait for the lock to 200 ms, so that each refused attempt ends quickly.
  sqlite3_busy_timeout(fixtures::conn().handle(), 200);
  catalog::Db other(fixtures::ui_state().catalog.DB_File);
  // Takes the write lock at once, without writing anything. Whether other connections can still
  // read depends on the journal mode, but none can begin a write until the rollback.
  other.exec("BEGIN IMMEDIATE");
  record_statuses();
  select_files({b});
  boxes.boxes.clear();
  for (const std::string W : {"删除", "归档"}) {
    fixtures::ui_state().settings.purge_dir = data / "archive";
    fixtures::make_dirs(*fixtures::ui_state().settings.purge_dir);
    invoke(W == "删除" ? button_Clean_File_Remove : button_Clean_File_Move2Purge);
    // The confirmation is still asked and the warning follows it; no result box appears, since
    // nothing was tried.
    ASSERT_EQ(boxes.boxes.size(), 2u) << W;
    EXPECT_EQ(boxes.boxes[1].kind, "showwarning");
    EXPECT_EQ(boxes.boxes[1].title, W + "失败");
    EXPECT_EQ(boxes.boxes[1].message, "数据库被其他程序锁定，未" + W + "任何文件，请稍后再试。");
    boxes.boxes.clear();
  }
  other.rollback();
  EXPECT_TRUE(platform::exists(a));
  EXPECT_TRUE(platform::exists(b));
  // The archive pass must not leave a copy or a partial file behind either.
  EXPECT_TRUE(platform::list_dir(data / "archive").empty());
  EXPECT_EQ(count_records(), 2);
  EXPECT_TRUE(log_rows().empty());
  EXPECT_TRUE(statuses.empty());
  EXPECT_EQ(state(button_Clean_File_Remove), "normal");
}

// The lock is taken by another program while the run shows its first
// progress text: the ten files handled so far keep their log rows and the
// result box counts them; nothing further is touched; every selected file
// still on disk has its record, every one gone has none.
TEST_F(CleanupTest, ACatalogueLockedDuringTheRunEndsItWithLogRowsAndResultBox) {
  mark(data / "m");
  const std::vector<std::string> chosen = add_pairs();
  show_master();
  sqlite3_busy_timeout(fixtures::conn().handle(), 200);
  catalog::Db other(fixtures::ui_state().catalog.DB_File);
  record_statuses();
  on_status = [&] {
    // Works only because the run has committed before it shows a text; with a write still open
    // there, this statement would itself fail as busy. The check makes later texts do nothing, as
    // a second BEGIN on the same connection is an error.
    if (!other.in_transaction()) other.exec("BEGIN IMMEDIATE");
  };
  invoke(button_Clean_File_Select_Not1);
  ASSERT_EQ(selected_files().size(), 25u);
  const auto before = states_of(kRefusedDuringRun);
  boxes.boxes.clear();
  invoke(button_Clean_File_Remove);
  on_status = nullptr;
  other.rollback();

  // The run says that it ended early, why, and how many it left alone; the
  // files left stay listed.
  const std::string early = "因数据库被其他程序锁定提前结束，15个已选文件未处理。";
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].title, "删除处理结果");
  EXPECT_EQ(boxes.boxes[1].message, "成功：10；失败：0。\n" + early);
  EXPECT_TRUE(saw_status("已执行25 个重复文件 删除。成功：10 ；失败：0 。" + early));
  // Ten rows for the deleted files and one for the early end. That one was handed over first and
  // so stands at the bottom; once it is taken off, only the file rows are left to search.
  auto log = log_entries();
  ASSERT_EQ(log.size(), 11u);
  EXPECT_EQ(log.back(), (std::vector<std::string>{"删除", "删除提前结束", early}));
  log.pop_back();
  const auto listed = column(treeview_Clean_File, 1);
  // Which ten files go is left open. What counts is that the disk, the records, the log and the
  // list agree on every chosen file.
  int gone = 0;
  for (const auto& p : chosen) {
    const bool on_disk = platform::exists(p);
    gone += on_disk ? 0 : 1;
    EXPECT_EQ(count_records("filename = '" + p + "'"), on_disk ? 1 : 0) << p;
    if (!on_disk) {
      EXPECT_NE(std::find(log.begin(), log.end(), std::vector<std::string>{"删除", kDone, p}), log.end()) << p;
    } else {
      EXPECT_NE(std::find(listed.begin(), listed.end(), p), listed.end()) << p;
    }
  }
  EXPECT_EQ(gone, 10);
  // 50 records in 25 pairs, less the ten deleted.
  EXPECT_EQ(count_records(), 40);
  EXPECT_EQ(states_of(kRefusedDuringRun), before);
}

// The catalogue's file system fills while the run shows its first progress
// text: the run ends at its next commit and tells why; the files it did not
// reach stay on the disk with their records and are still listed.
TEST_F(CleanupTest, ACatalogueDiskThatFillsDuringTheRunEndsItAndTellsWhy) {
  // Needs the right to mount. The private, recursive remount keeps the tmpfs mounted below from
  // spreading to the rest of the system.
  ASSERT_TRUE(unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
      << "a private mount namespace: " << std::strerror(errno);
  const std::string ram = data / "ram";
  fixtures::make_dirs(ram);
  // Only the catalogue will live on these 4 MiB; the files to be deleted stay on the other file
  // system, so deleting them frees no room for it.
  ASSERT_EQ(mount("tmpfs", ram.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
  // A destructor does the unmounting, so it also happens when an ASSERT leaves the test early.
  // MNT_DETACH works even while the catalogue's connection still has files open there.
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{ram};
  mark(data / "m");
  const std::vector<std::string> chosen = add_pairs();
  // SQLite refuses VACUUM inside a transaction, so whatever is pending has to be committed first.
  fixtures::conn().commit();
  // The program works on a catalogue on the small file system from here on.
  auto& cat = fixtures::ui_state().catalog;
  {
    catalog::Stmt copy = fixtures::conn().prepare("VACUUM INTO ? ;");
    copy.bind(1, ram + "/catalogue.db");
    copy.run();
  }
  // Path and connection are switched together, and before show_master(), so that the list and the
  // run both use the copy.
  cat.DB_File = ram + "/catalogue.db";
  cat.conn = catalog::open_connection(cat.DB_File);
  show_master();
  record_statuses();
  on_status = [&] {
    // The filler file marks that the disk is already full, so later texts skip the work.
    if (platform::exists(ram + "/filler")) return;
    const int fd = ::open((ram + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string block(1 << 16, 'x');
    // Writes blocks of 64 KiB until write reports an error or writes nothing; a short write just
    // goes round again, so the last bit of room is used up too.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  };
  invoke(button_Clean_File_Select_Not1);
  ASSERT_EQ(selected_files().size(), 25u);
  boxes.boxes.clear();
  invoke(button_Clean_File_Remove);
  on_status = nullptr;

  int gone = 0;
  for (const auto& p : chosen) gone += platform::exists(p) ? 0 : 1;
  // The number of files that go before a commit fails is not fixed, so only its bounds are checked
  // and the expected texts are built from it. With 10 gone, for example, 15 are named as not
  // handled.
  ASSERT_GT(gone, 0);
  ASSERT_LT(gone, 25);
  const std::string early =
      "因磁盘空间已满提前结束，" + std::to_string(25 - gone) + "个已选文件未处理。";
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].message, "成功：" + std::to_string(gone) + "；失败：0。\n" + early);
  EXPECT_TRUE(saw_status("已执行25 个重复文件 删除。成功：" + std::to_string(gone) + " ；失败：0 。" + early));
  const auto log = log_entries();
  ASSERT_EQ(log.size(), static_cast<size_t>(gone) + 1);
  EXPECT_EQ(log.back(), (std::vector<std::string>{"删除", "删除提前结束", early}));
  // Gives the file system its room back before the records are queried.
  ASSERT_EQ(::unlink((ram + "/filler").c_str()), 0);
  const auto listed = column(treeview_Clean_File, 1);
  for (const auto& p : chosen)
    if (platform::exists(p)) {
      // A file still on disk must keep its record even though the run ended on a failed commit;
      // otherwise it would drop out of sight until the next scan.
      EXPECT_EQ(count_records("filename = '" + p + "'"), 1) << p;
      EXPECT_NE(std::find(listed.begin(), listed.end(), p), listed.end()) << p;
    }
}
