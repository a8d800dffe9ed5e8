// Takes the manual's pictures (FA.png ... FE.png, and guide.png for the video
// button's picture) from the real window: builds
// a small demo tree, starts the program on it and uses it as a user would
// (mark, scan, review, delete, archive, empty folders), capturing the tab of
// each of the manual's five sections on the way with ImageMagick's `import`.
// scripts/guide-pictures runs it under Xvfb, with /home/user and /opt/tamsel
// in a mount namespace of their own, and turns the shots into the GIFs of
// resources/program/guide/.
//
//   guide_pictures <demo home> <program folder> <picture folder>
//
// The demo home and the program folder must be new or empty. The screen must
// be the window's size (985 x 600), so that the whole screen is the window.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ui/window.h"
#include "app/startup.h"
#include "ui/tab_clean.h"
#include "ui/tab_conf.h"
#include "ui/tab_db.h"
#include "ui/tab_main.h"
#include "app/tabs.h"
#include "ui/emptydir_tab.h"
#include "tk/tk.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Content of a demo picture: the same seed gives the same bytes, so copies
// are duplicates and every run computes the same checksums.
void write_demo_file(const fs::path& path, unsigned seed, size_t size) {
  fs::create_directories(path.parent_path());
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(gen() & 0xff);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void build_demo_tree(const fs::path& home) {
  enum : unsigned { kSeaside = 1, kSunset, kFamily, kBirthday, kInstaller, kReport, kSong };
  write_demo_file(home / "下载/安装包.deb", kInstaller, 1288490);
  write_demo_file(home / "文档/年度报告.docx", kReport, 48213);
  write_demo_file(home / "音乐/歌曲.mp3", kSong, 3902117);
  write_demo_file(home / "照片/2023旅行/海边.jpg", kSeaside, 359526);
  write_demo_file(home / "照片/2023旅行/日落.jpg", kSunset, 178176);
  write_demo_file(home / "照片/家庭/合影.jpg", kFamily, 70656);
  write_demo_file(home / "照片/家庭/生日.jpg", kBirthday, 95232);
  // A link whose picture was moved away: the scan logs it as unreadable.
  fs::create_symlink(home / "照片/已移走/封面.jpg", home / "照片/封面.jpg");
  write_demo_file(home / "备份/照片2023/海边.jpg", kSeaside, 359526);
  write_demo_file(home / "备份/照片2023/海边(1).jpg", kSeaside, 359526);
  write_demo_file(home / "备份/照片2023/日落.jpg", kSunset, 178176);
  write_demo_file(home / "备份/照片2023/合影.jpg", kFamily, 70656);
  fs::create_directories(home / "备份/空目录");
  fs::create_directories(home / "备份/旧相册/2019");
  fs::create_directories(home / "归档");
}

void settle() {
  tk::update();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tk::update();
}

void run_and_wait(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
    throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
}

void capture(const std::string& tab, const fs::path& file) {
  tk::call({ui::MainNoteBook, "select", tab});
  settle();
  run_and_wait({"import", "-window", "root", file.string()});
  std::cout << "took " << file.string() << std::endl;
}

// Selects the rows whose value in `column` is one of `values`, as clicks
// would, and lets the selection handlers run.
void select_rows(const std::string& tv, size_t column, const std::vector<std::string>& values) {
  std::vector<std::string> items;
  for (const auto& item : tk::tv_children(tv)) {
    auto v = tk::tv_values(tv, item);
    for (const auto& wanted : values)
      if (v.size() > column && v[column] == wanted) items.push_back(item);
  }
  if (items.size() != values.size()) throw std::runtime_error("rows not found in " + tv);
  tk::call({tv, "selection", "set", tk::Word(items)});
  tk::update();
}

void press(const std::string& button) {
  tk::call({button, "invoke"});
  tk::update();
}

void mark(const std::string& name) {
  select_rows(ui::tv_Content, 0, {name});
  press(ui::Button_Content_Mark);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: guide_pictures <demo home> <program folder> <picture folder>\n";
    return 2;
  }
  const fs::path home = fs::absolute(argv[1]);
  const fs::path program = fs::absolute(argv[2]);
  const fs::path pictures = fs::absolute(argv[3]);
  for (const auto& folder : {home, program}) {
    if (fs::exists(folder) && !fs::is_empty(folder)) {
      std::cerr << folder.string() << " is not empty: the demo needs a folder of its own\n";
      return 2;
    }
    fs::create_directories(folder);
  }
  fs::create_directories(pictures);
  build_demo_tree(home);

  // Every question is answered yes; the boxes are listed, not shown.
  tk::set_message_box_hook([](const tk::MessageBox& b) {
    std::cout << "box " << b.title << ": " << b.message << std::endl;
    return std::string(b.kind == "askyesno" ? "yes" : "ok");
  });
  tk::set_directory_hook([&home](const std::string&, const std::string&) { return (home / "归档").string(); });
  app::StartOptions opts;
  opts.program_folder = program.string();
  opts.home_folder = home.string();
  opts.network = false;
  if (app::startup(opts) != 0) return 1;
  // The guide tab, under the play symbol of the video button's picture.
  capture(ui::GuideTab, pictures / "guide.png");

  // The archive folder, set on the settings tab.
  press(ui::button_Conf_PurgeDir);
  press(ui::button_Conf_PurgeDir_new);

  const std::string photos = (home / "照片").string() + "/";
  const std::string backup = (home / "备份").string() + "/";
  mark("照片");
  mark("备份");
  tk::call({ui::MainNoteBook, "select", ui::DBTab});
  select_rows(ui::tv_DB, 7, {photos, backup});
  press(ui::Button_DB_Scan);

  // 1: the folder-selection tab at the home folder, a marked folder chosen.
  select_rows(ui::tv_Content, 0, {"照片"});
  capture(ui::MainTab, pictures / "FA.png");

  // 2: the scan tab after the scan.
  select_rows(ui::tv_DB, 7, {photos});
  capture(ui::DBTab, pictures / "FB.png");

  // 3: the review tab with a master folder, its related folder and the
  // copies chosen by "非首位".
  tk::call({ui::MainNoteBook, "select", ui::CleanTab});
  select_rows(ui::treeview_Clean_MasterPath, 4, {photos});
  press(ui::button_Clean_File_Select_Not1);
  capture(ui::CleanTab, pictures / "FC.png");

  // One copy deleted, one archived, the empty folders of the backup removed:
  // the log of section 4 then shows each kind of entry.
  select_rows(ui::treeview_Clean_File, 1, {backup + "照片2023/海边(1).jpg"});
  press(ui::button_Clean_File_Remove);
  select_rows(ui::treeview_Clean_File, 1, {backup + "照片2023/日落.jpg"});
  press(ui::button_Clean_File_Move2Purge);
  tk::call({ui::MainNoteBook, "select", ui::DBTab});
  select_rows(ui::tv_DB, 7, {backup});
  press(ui::Button_ED_Scan);
  tk::call({ui::MainNoteBook, "select", ui::EmptyDirTab});
  press(ui::Btn_ED_SelectAll);
  press(ui::Btn_ED_Delete);

  // 4: the operation log.
  capture(ui::LogTab, pictures / "FD.png");

  // 5: the settings tab.
  press(ui::button_Conf_DBInfo);
  capture(ui::ConfTab, pictures / "FE.png");

  app::teardown();
  return 0;
}
