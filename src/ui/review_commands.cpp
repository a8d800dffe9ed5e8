// Start values, the Tcl commands of the review tab, and opening folders.
#include <iostream>
#include <string>
#include <vector>

#include "ui/tab_clean.h"
#include "catalog/format.h"
#include "platform/platform.h"
#include "ui/launcher.h"
#include "ui/review_tab.h"
#include "tk/tk.h"

namespace ui {

using namespace review;

// Every way this can fail ends in a warning that begins with the same head text, so the user
// always sees which path was meant. The path goes through legible only for display; the checks and
// the launch use path2open unchanged.
void Fn_OpenFolder(const std::string& path2open) {
  const std::string head = "无法打开目录：\n" + catalog::legible(path2open) + " 。\n";
  // xdg-open reports a missing folder only after it has started, so the
  // folder is checked first, as the shell's open call would.
  if (!platform::is_folder(path2open)) {
    tk::show_warning("无法打开目录", head + "目录可能已经不存在，建议重新扫描。");
    return;
  }
  // The folder is there: a failure now is the launcher's, and a new scan
  // would not help.
  using Outcome = platform::OpenResult::Outcome;
  platform::OpenResult r = platform::open_folder(path2open);
  if (r.outcome == Outcome::Started) {
    // Started says only that the launcher is running, so its failure can still be reported after
    // this function has returned. The callback therefore holds its own copies of head and the
    // launcher name; references to these locals would dangle.
    when_launch_fails(r.launch, [head, launcher = r.launcher] {
      tk::show_warning("无法打开目录", head + "用来打开目录的程序 " + launcher + " 未能打开它，可能没有可用的文件管理器。");
    });
    return;
  }
  // The detailed error text goes to stderr only; the dialogs below name just the launcher.
  std::cerr << "cannot start " << r.launcher << ": " << r.error << std::endl;
  if (r.outcome == Outcome::LauncherMissing)
    tk::show_warning("无法打开目录", head + "找不到用来打开目录的程序 " + r.launcher + "，请安装 xdg-utils。");
  else
    tk::show_warning("无法打开目录", head + "用来打开目录的程序 " + r.launcher + " 无法启动。");
}

// With no master folder chosen, the click turns the button off and shows no warning.
void button_Clean_Master_OpenDir_click(State& st) {
  if (st.review.treeview_Master_Selected_Path.empty()) {
    tk::set_state(button_Clean_Master_OpenDir, "disabled");
    return;
  }
  Fn_OpenFolder(st.review.treeview_Master_Selected_Path);
}

void button_Clean_Relative_OpenDir_click(State& st) {
  if (st.review.treeview_Relative_Selected_Path.empty()) {
    tk::set_state(button_Clean_Relative_OpenDir, "disabled");
    return;
  }
  Fn_OpenFolder(st.review.treeview_Relative_Selected_Path);
}

// Each command keeps a reference to st, so st must outlive the registered commands.
void register_review_commands(State& st) {
  using Args = std::vector<std::string>;
  // A command called without arguments hands its handler an empty string.
  auto event_of = [](const Args& a) { return a.empty() ? std::string() : a.front(); };
  auto plain = [&st](const char* name, void (*fn)(State&)) { tk::command(name, [fn, &st](const Args&) { fn(st); }); };
  auto with_event = [&st, &event_of](const char* name, void (*fn)(State&, const std::string&)) {
    // event_of is copied into the command because the local lambda is gone by the time Tcl calls
    // it.
    tk::command(name, [fn, event_of, &st](const Args& a) { fn(st, event_of(a)); });
  };
  plain("treeview_clean_MasterPath_GoHome", treeview_clean_MasterPath_GoHome);
  plain("button_Clean_PathUp_command", button_Clean_PathUp_command);
  plain("button_Clean_Master_OpenDir_click", button_Clean_Master_OpenDir_click);
  plain("button_Clean_Relative_be_Master_click", button_Clean_Relative_be_Master_click);
  plain("button_Clean_Relative_OpenDir_click", button_Clean_Relative_OpenDir_click);
  plain("Fn_Clean_File_Move", Fn_Clean_File_Move);
  plain("Fn_Clean_File_Remove", Fn_Clean_File_Remove);
  with_event("treeview_Clean_Master_Selected", treeview_Clean_Master_Selected);
  with_event("treeview_Master_Double1", treeview_Master_Double1);
  with_event("button_Clean_PathUp_command_bind", button_Clean_PathUp_command_bind);
  with_event("treeview_Relative_Selected", treeview_Relative_Selected);
  const std::pair<const char*, const char*> rules[] = {
      {"tv_Clean_File_Select_Not1", "Not1"},         {"tv_Clean_File_Select_Master", "Master"},
      {"tv_Clean_File_Select_NotMaster", "NotMaster"}, {"tv_Clean_File_Select_Relative", "Relative"},
      {"tv_Clean_File_Select_None", "None"},         {"tv_Clean_File_Select_Toggle", "Toggle"}};
  // Six commands share one selector and differ only in the mode: tv_Clean_File_Select_Not1 calls
  // tv_Clean_File_Selector with "Not1".
  for (const auto& [name, mode] : rules) {
    // The lambda captures this named copy, since a structured binding such as mode cannot be
    // captured before C++20.
    std::string m = mode;
    tk::command(name, [m, &st](const Args&) { tv_Clean_File_Selector(st, m); });
  }
}

}  // namespace ui
