// The empty-folder scan: runs on the interface thread inside the button's
// handler; the window answers clicks (the stop button above all) only at the
// progress text every 1000 entries and at each failure row.
#include <chrono>
#include <exception>

#include "ui/tab_db.h"
#include "ui/browse.h"
#include "catalog/format.h"
#include "ui/statuslog.h"
#include "ui/emptydir_tab.h"
#include "platform/platform.h"
#include "ui/busy.h"
#include "ui/scan_run.h"

namespace ui {

using namespace emptydirs;

namespace {

const char* const kLogOperation = "扫描空目录";

}  // namespace

std::string scan_prefix(const std::string& marked_folder) {
  return "空目录扫描 " + platform::base_name(marked_folder) + " ->";
}

int64_t Fn_ED_Scan(State& st, const std::string& folder) {
  int64_t unread = 0;
  WalkEvents events;
  events.stop_requested = [&st] { return st.run.int_ScanStop.load() == 1; };
  events.progress = [&st](int64_t visited) {
    ui::Fn_Status_Update(st.run.status_msg + "，已扫描 " + catalog::Fn_FormatComma(visited) + "个目录 ...");
  };
  events.failed = [&st, &unread](const std::string& path) {
    ++unread;
    ui::Fn_Log_Insert(st, kLogOperation, "失败", path);
  };
  walk_empty_folders(folder, st.empty_dirs.lst_EmptyDir, st.empty_dirs.int_ed_scan_counter, events);
  return unread;
}

void Fn_Btn_ED_Scan(State& st) {
  // Never inside another scan, unmark or recount, nor a delete/archive run.
  if (st.run.window_busy || st.run.cleanup_running) return;
  st.empty_dirs.lst_EmptyDir = {};
  st.empty_dirs.int_ed_scan_counter = 0;
  if (!st.scan_list.lst_ScanSelectedPaths.empty()) {
    BusyScope busy(st);
    auto start = std::chrono::steady_clock::now();
    // The selection handler replaces the list during the scan; walk the one we started with.
    const std::vector<std::string> paths = st.scan_list.lst_ScanSelectedPaths;
    int64_t unread = 0;
    for (const auto& path : paths) {
      st.run.status_msg = scan_prefix(path);
      if (st.run.int_ScanStop.load() != 0) continue;
      try {
        unread += Fn_ED_Scan(st, path);
      } catch (const std::exception&) {
        // The marked folder itself is gone or unreadable: log it like a
        // sub-folder and go on with the next one.
        ++unread;
        ui::Fn_Log_Insert(st, kLogOperation, "失败", platform::without_trailing_separator(path));
      }
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    const std::string took = " 耗时 " + catalog::Fn_FormatTinme(static_cast<int64_t>(elapsed.count())) + "。";
    // Empty folders inside what could not be listed are missing from the list.
    if (unread == 0)
      ui::Fn_Status_Update(st.run.status_msg + "已完成。" + took);
    else
      ui::Fn_Status_Update(st.run.status_msg + "已完成，但有" + catalog::Fn_FormatComma(unread) +
                           "个目录无法读取，详见“操作记录”标签页。" + took);
    if (st.run.int_ScanStop.load() == 1) {
      st.run.int_ScanStop.store(0);
      ui::Fn_Status_Update(st.run.status_msg + "扫描已取消。");
    }
    st.run.status_msg.clear();
    busy.end();
    ui::Fn_tv_DB_Selected(st, "nothing");
    if (!st.empty_dirs.lst_EmptyDir.empty()) Fn_ED_InsertList(st, st.empty_dirs.lst_EmptyDir);
  }
  ui::DBMark_reload(st);
}

void Fn_Btn_ED_Scanall(State& st) {
  if (st.run.window_busy || st.run.cleanup_running) return;
  st.scan_list.lst_ScanSelectedPaths = {};
  auto rows = tk::tv_children(ui::tv_DB);
  if (rows.empty()) return;
  st.scan_list.lst_ScanSelectedPaths = ui::tv_DB_paths(st, rows);
  Fn_Btn_ED_Scan(st);
}

}  // namespace ui
