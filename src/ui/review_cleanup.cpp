// Delete and archive of the selected duplicate files: the review tab's side
// of the run in review/cleanup_core.h, which holds every check that guards a
// user's file. Here: the selection, the question, the boxes, the log rows and
// the refresh. While a run is in progress its two buttons are off, and so
// is every other button whose work would be refused inside it (scans,
// unmark, the catalogue's upkeep); cleanup_running is set, so no second run
// starts inside it.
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
#include "ui/causes.h"
#include "ui/tab_conf.h"
#include "ui/tab_db.h"
#include "tk/tk.h"

namespace ui {

using namespace review;

namespace {

using catalog::Fn_FormatComma;

// The buttons off for a run: its own two, and those whose handlers refuse
// work while it runs.
const std::string* const kOffDuringRun[] = {
    &button_Clean_File_Move2Purge, &button_Clean_File_Remove, &Button_DB_ScanAll,   &Button_DB_Scan,
    &Button_ED_ScanAll,            &Button_ED_Scan,           &Button_DB_Cancel,    &button_Conf_DBV,
    &button_Conf_DBReset,          &Button_Conf_Filesize};

// Holds the run state for the length of one run, whatever way it ends; each
// button gets back the state it had.
class RunLock {
 public:
  explicit RunLock(State& st) : st_(st) {
    st_.run.cleanup_running = true;
    for (const std::string* w : kOffDuringRun) {
      if (!tk::exists(*w)) continue;
      before_.emplace_back(w, tk::cget(*w, "-state"));
      tk::set_state(*w, "disabled");
    }
  }
  ~RunLock() {
    st_.run.cleanup_running = false;
    for (const auto& [w, state] : before_) {
      try {
        tk::set_state(*w, state);
      } catch (...) {
        // The window is gone: nothing to switch back on.
      }
    }
  }
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

 private:
  State& st_;
  std::vector<std::pair<const std::string*, std::string>> before_;
};

std::string cause_text(const FileResult& f) {
  switch (f.cause) {
    case FailCause::None: return {};
    case FailCause::NotInCatalogue: return "数据库中已没有该文件的记录";
    case FailCause::NotChecked: return "该文件没有校验码，无法比对";
    case FailCause::OutsideMarked: return "文件不在标记的目录中";
    case FailCause::Gone: return "文件已不存在";
    case FailCause::LinkOnPath: return "路径中有符号链接";
    case FailCause::Changed: return "文件自扫描后已改变";
    case FailCause::Differs: return "文件与其他副本的内容已不相同";
    case FailCause::LastCopy: return "其他副本都已选中或已不存在，保留这最后一份";
    case FailCause::OpenForWriting: return "文件正被其他程序写入";
    case FailCause::NoLease: return "无法确认没有其他程序正在写入该文件";
    case FailCause::LockedByOtherCopy: return "文件正被本软件的另一个副本处理";
    case FailCause::Unreadable: return "文件无法读取";
    case FailCause::NoArchiveFolder: return "归档目录不存在";
    case FailCause::NoArchiveName: return "归档目录中已没有可用的文件名";
    case FailCause::System: return errno_cause(f.error);
    case FailCause::Catalogue: return "数据库处理异常";
  }
  return {};
}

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

  // The log shows each new row on top: the early end and the leftovers
  // first, so that they stand below the files.
  std::vector<ui::LogEntry> log;
  const int64_t not_handled = filelist_count - run.process_count;
  std::string ended_early;
  if (run.broke_off) {
    ended_early = "因" + sqlite_cause(run.catalogue_error) + "提前结束，" + Fn_FormatComma(not_handled) +
                  "个已选文件未处理。";
    log.push_back({W, W + "提前结束", ended_early});
  }
  for (const std::string& p : run.leftovers_kept)
    log.push_back({W, "上次中断时留下的文件，原名已被占用，保留原处", p});
  log.reserve(log.size() + run.process_result.size());
  for (const FileResult& f : run.process_result)
    log.push_back({f.op, f.cause == FailCause::None ? f.result : f.result + "（" + cause_text(f) + "）", f.path});
  ui::Fn_Log_InsertList(st, log);

  ui::Fn_Status_Update("已执行" + Fn_FormatComma(filelist_count) + " 个重复文件 " + W + "。成功：" +
                       Fn_FormatComma(run.done_counter) + " ；失败：" + Fn_FormatComma(run.fail_counter) + " 。" +
                       ended_early);
  std::string result =
      "成功：" + Fn_FormatComma(run.done_counter) + "；失败：" + Fn_FormatComma(run.fail_counter) + "。";
  if (run.last_copies_kept > 0)
    result += "\n其中" + Fn_FormatComma(run.last_copies_kept) +
              "个文件是其重复组中仅剩的一份（其他副本也已选中或已不存在），已保留。";
  if (run.broke_off) result += "\n" + ended_early;
  tk::show_info(W + "处理结果", result);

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
