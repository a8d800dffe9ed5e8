// The empty-folder tab: the list of found folders, its selection, opening in
// the file manager and removal. The list is never refreshed from the disk, so
// a row may name a folder that has since gained content or gone; removal
// then fails for it, since only the remove-an-empty-folder operation is used.
// A folder is removed only when it lies under a marked folder, relative to
// its parent reached from the root without a link: a folder whose path has
// come to run through a link fails instead of removing what the link shows.
#include <cerrno>
#include <ctime>
#include <set>

#include "catalog/catalog.h"
#include "catalog/format.h"
#include "ui/causes.h"
#include "ui/statuslog.h"
#include "ui/emptydir_tab.h"
#include "platform/platform.h"
#include "platform/safe_fs.h"
#include "review/cleanup_core.h"
#include "ui/review_tab.h"

namespace ui {

using namespace emptydirs;

namespace {

// The log's result of a folder that was not removed, with why.
std::string failed_because(const std::string& cause) { return "失败（" + cause + "）"; }

void show_count(State& st) { label_ED_CountVar.set(catalog::Fn_FormatComma(st.empty_dirs.int_global_ED_counter) + " 项"); }

}  // namespace

std::string minute_text(double mtime) {
  std::time_t t = static_cast<std::time_t>(mtime);
  if (static_cast<double>(t) > mtime) --t;  // before 1970 truncation goes the wrong way
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

void Fn_wg_ED_DO_Clean(State& st) { st.empty_dirs.rows.delete_all(tv_ED); }

void Fn_ED_InsertList(State& st, const std::vector<EmptyDir>& list) {
  st.empty_dirs.int_global_ED_counter = static_cast<int64_t>(list.size());
  Fn_wg_ED_DO_Clean(st);
  for (const auto& d : list) st.empty_dirs.rows.insert(tv_ED, {minute_text(d.mtime), catalog::legible(d.path)}, d.path);
  show_count(st);
  tk::update();
  // The clearing dropped any selection; take the buttons along now rather
  // than trust the toolkit to report a deletion.
  Fn_tv_ED_Selected(st, "nothing");
}

void Fn_tv_ED_Selected(State& st, const std::string&) {
  st.empty_dirs.lst_EDSelected = st.empty_dirs.rows.values_of(tk::tv_selection(tv_ED));
  const char* shown = st.empty_dirs.lst_EDSelected.empty() ? "disabled" : "normal";
  tk::set_state(Btn_ED_OpenDir, shown);
  tk::set_state(Btn_ED_Delete, shown);
  tk::set_state(Btn_ED_SelectNone, shown);
}

void Fn_ED_File_Selector(const std::string& mode) {
  auto items = tk::tv_children(tv_ED);
  if (items.empty()) return;
  // One call for all rows: the same per-row effect, and a single selection
  // event instead of one per row.
  const char* op = mode == "None" ? "remove" : mode == "All" ? "add" : mode == "Toggle" ? "toggle" : nullptr;
  if (!op) return;
  tk::call({tv_ED, "selection", op, tk::Word(items)});
}

void Fn_ED_Select_All() { Fn_ED_File_Selector("All"); }
void Fn_ED_Select_Toggle() { Fn_ED_File_Selector("Toggle"); }
void Fn_ED_Select_None() { Fn_ED_File_Selector("None"); }

void Fn_Btn_ED_OpenDir(State& st) {
  const std::vector<std::string> paths = st.empty_dirs.lst_EDSelected;
  for (const auto& p : paths) ui::Fn_OpenFolder(p);
}

void Fn_ED_RMDir(State& st) {
  // Events run inside the boxes and the log; work on the selection as it was.
  const std::vector<std::string> paths = st.empty_dirs.lst_EDSelected;
  if (paths.empty()) return;
  if (!tk::ask_yes_no("空目录删除确认",
                      "删除" + catalog::Fn_FormatComma(static_cast<int64_t>(paths.size())) + "个空目录？"))
    return;
  std::set<std::string> removed;
  int64_t ok = 0;
  std::vector<ui::LogEntry> done_rows, failed_rows;
  const std::vector<std::string> marked = review::marked_folders(st.catalog.conn);
  for (const auto& p : paths) {
    // Unmarked since the scan: no longer ours to remove.
    if (!review::lies_in_marked(p, marked)) {
      failed_rows.push_back({"空目录删除", failed_because("不在已标记目录中"), p});
      continue;
    }
    const int e = platform::remove_empty_folder_nofollow(p);
    if (e == 0) {
      removed.insert(p);
      ++ok;
      done_rows.push_back({"空目录删除", "完成", p});
    } else {
      // rmdir reports a folder with content as either of the two.
      failed_rows.push_back({"空目录删除", failed_because(errno_cause(e == EEXIST ? ENOTEMPTY : e)), p});
    }
  }
  const auto fail = static_cast<int64_t>(failed_rows.size());
  tk::show_info("空目录删除处理结果",
                "成功：" + catalog::Fn_FormatComma(ok) + "；失败：" + catalog::Fn_FormatComma(fail) + "。");
  ui::Fn_Log_InsertList(st, failed_rows);
  ui::Fn_Log_InsertList(st, done_rows);
  if (ok == 0) return;
  std::vector<std::string> gone;
  for (const auto& item : tk::tv_children(tv_ED)) {
    const std::string* path = st.empty_dirs.rows.find(item);
    if (path && removed.count(*path)) gone.push_back(item);
  }
  st.empty_dirs.rows.delete_rows(tv_ED, gone);
  st.empty_dirs.int_global_ED_counter -= ok;
  show_count(st);
  tk::update();
  // lst_EDSelected must not go on naming a row that has left the list.
  Fn_tv_ED_Selected(st, "nothing");
}

void register_emptydir_commands(State& st) {
  tk::command("Fn_Btn_ED_Scan", [&st](const auto&) { Fn_Btn_ED_Scan(st); });
  tk::command("Fn_Btn_ED_Scanall", [&st](const auto&) { Fn_Btn_ED_Scanall(st); });
  tk::command("Fn_tv_ED_Selected",
              [&st](const auto& args) { Fn_tv_ED_Selected(st, args.empty() ? std::string("nothing") : args[0]); });
  tk::command("Fn_ED_Select_All", [](const auto&) { Fn_ED_Select_All(); });
  tk::command("Fn_ED_Select_Toggle", [](const auto&) { Fn_ED_Select_Toggle(); });
  tk::command("Fn_ED_Select_None", [](const auto&) { Fn_ED_Select_None(); });
  tk::command("Fn_Btn_ED_OpenDir", [&st](const auto&) { Fn_Btn_ED_OpenDir(st); });
  tk::command("Fn_ED_RMDir", [&st](const auto&) { Fn_ED_RMDir(st); });
}

}  // namespace ui
