// Delete and archive of the selected duplicate files: the review tab's side
// of the run in review/cleanup_core.h, which holds every check that guards a
// user's file. Here: the selection, the question, the boxes, the log rows and
// the refresh. While a run is in progress its two buttons are off and
// cleanup_running is set, so no second run starts inside it.
#include <optional>
#include <string>
#include <vector>

#include "ui/window.h"
#include "ui/tab_clean.h"
#include "ui/browse.h"
#include "catalog/catalog.h"
#include "catalog/format.h"
#include "catalog/settings.h"
#include "ui/statuslog.h"
#include "platform/platform.h"
#include "review/cleanup_core.h"
#include "ui/review_tab.h"
#include "tk/tk.h"

namespace ui {

using namespace review;

namespace {

using catalog::Fn_FormatComma;

// Holds the run state for the length of one run, whatever way it ends.
class RunLock {
 public:
  explicit RunLock(State& st) : st_(st) {
    st_.run.cleanup_running = true;
    tk::set_state(button_Clean_File_Move2Purge, "disabled");
    tk::set_state(button_Clean_File_Remove, "disabled");
  }
  ~RunLock() {
    st_.run.cleanup_running = false;
    try {
      tk::set_state(button_Clean_File_Move2Purge, "normal");
      tk::set_state(button_Clean_File_Remove, "normal");
    } catch (...) {
      // The window is gone: nothing to switch back on.
    }
  }
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

 private:
  State& st_;
};

}  // namespace

std::vector<std::string> Fn_Clean_File_GetSelected(State& st) {
  return treeview_Clean_File_paths(st, tk::tv_selection(treeview_Clean_File));
}

void Fn_Clean_File_Process(State& st, const std::string& processtype) {
  if (st.run.cleanup_running) return;
  const std::string& W = processtype;
  std::vector<std::string> filelist = Fn_Clean_File_GetSelected(st);
  const int64_t filelist_count = static_cast<int64_t>(filelist.size());
  if (filelist_count == 0) {
    tk::show_warning("没有需要处理的文件", "请先选择要" + W + "的文件。");
    return;
  }
  if (!tk::ask_yes_no("文件" + W + "确认", "共" + W + Fn_FormatComma(filelist_count) + "个文件，请确认。")) return;

  RunLock lock(st);
  CleanEvents events;
  events.status = [](const std::string& text) { ui::Fn_Status_Update(text); };
  events.archive_folder = [&st] { return st.settings.purge_dir; };
  const CleanOutcome run = clean_files(st.catalog.conn, processtype, filelist, events);
  if (run.catalogue_locked) {
    tk::show_warning(W + "失败", "数据库被其他程序锁定，未" + W + "任何文件，请稍后再试。");
    return;
  }

  // The log shows each new row on top.
  std::vector<ui::LogEntry> log;
  log.reserve(run.process_result.size());
  for (const auto& [result, path, op] : run.process_result) log.push_back({op, result, path});
  ui::Fn_Log_InsertList(st, log);

  ui::Fn_Status_Update("已执行" + Fn_FormatComma(filelist_count) + " 个重复文件 " + W + "。成功：" +
                            Fn_FormatComma(run.done_counter) + " ；失败：" + Fn_FormatComma(run.fail_counter) + " 。");
  tk::show_info(W + "处理结果",
                "成功：" + Fn_FormatComma(run.done_counter) + "；失败：" + Fn_FormatComma(run.fail_counter) + "。");

  treeview_Clean_File_filter(st);
  ui::DBMark_reload(st);
  treeview_clean_MasterPath_reload(st, st.review.Clean_CurrentPath_value);
  st.review.treeview_Master_Selected_Path_Pre.clear();
  treeview_Clean_Master_follow_refill(st);
}

void Fn_Clean_File_Remove(State& st) { Fn_Clean_File_Process(st, "删除"); }

void Fn_Clean_File_Move(State& st) {
  if (!st.settings.purge_dir) {
    tk::show_warning("归档失败", "请先到<软件设置>标签设置归档目录。");
    return;
  }
  if (!platform::is_folder(*st.settings.purge_dir)) {
    tk::show_warning("归档失败", "设置的归档目录不存在。");
    return;
  }
  Fn_Clean_File_Process(st, "归档");
}

}  // namespace ui
