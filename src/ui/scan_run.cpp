// The scan buttons of the scan tab: a whole scan runs inside the button's
// handler on the interface thread; the window stays alive through the status
// texts, the log rows and the pauses of the waits, which all handle events.
#include <chrono>
#include <functional>
#include <system_error>
#include <thread>

#include "ui/window.h"
#include "ui/tab_db.h"
#include "ui/browse.h"
#include "catalog/catalog.h"
#include "catalog/settings.h"
#include "catalog/stats.h"
#include "ui/statuslog.h"
#include "catalog/format.h"
#include "ui/review_tab.h"
#include "ui/busy.h"
#include "ui/causes.h"
#include "scan/dupcount.h"
#include "scan/engine.h"
#include "ui/scan_run.h"
#include "tk/tk.h"

namespace ui {

using namespace scan;

namespace {

using Clock = std::chrono::steady_clock;

// The window's side of a scan. Texts and pauses handle input at once and
// redraw at the status line's pace; a log row processes all events.
class WindowProgress : public Progress {
 public:
  explicit WindowProgress(State& st) : st_(st) {}
  void status(const std::string& text) override { ui::Fn_Status_Progress(text); }
  void log(const LogEntry& e) override { ui::Fn_Log_Insert(st_, e[0], e[1], e[2]); }
  void log_list(const std::vector<LogEntry>& l) override { ui::Fn_Log_InsertList(st_, l); }
  void pause(double seconds, const std::function<bool()>& done) override {
    // Short slices with input handled in between: the window never
    // freezes, a click on the stop button ends the pause within a slice, and
    // the end of the work is seen within 2 ms (the wait ends on it).
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
      if (st_.run.int_ScanStop.load() != 0 || (done && done())) break;
      auto left = end - Clock::now();
      std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(2)));
      ui::Fn_Events_Progress();
    }
    ui::Fn_Events_Progress();
  }
  void keep_alive() override {
    if (++calls_ % 256 != 0) return;
    if (tk::since_update() < std::chrono::milliseconds(200)) return;
    tk::update();
  }

 private:
  State& st_;
  unsigned calls_ = 0;
};

// A passive checkpoint on a connection and thread of its own, joined when
// the object goes: the counting commits its records' pages to the log, and
// the engine's last checkpoint, which it waits for as it returns, then finds
// them copied.
class LogCatchUp {
 public:
  explicit LogCatchUp(const std::string& file) {
    try {
      thread_ = std::thread([file] {
        try {
          catalog::Db db(file);
          // A connection learns that the file keeps a log only on its first read.
          db.query_int("select count(*) from sqlite_master");
          db.query_int("PRAGMA wal_checkpoint(PASSIVE)");
        } catch (const std::exception&) {
          // The engine's own checkpoint copies the pages then.
        }
      });
    } catch (const std::system_error&) {
      // No thread to spare: the same, and the scan is no worse for it.
    }
  }
  ~LogCatchUp() {
    if (thread_.joinable()) thread_.join();
  }
  LogCatchUp(const LogCatchUp&) = delete;
  LogCatchUp& operator=(const LogCatchUp&) = delete;

 private:
  std::thread thread_;
};

// The engine's failure code in the window's words.
std::string failure_cause(const Failure& f) {
  switch (f.kind) {
    case Failure::Kind::Catalogue: return sqlite_cause(f.code);
    case Failure::Kind::System: return errno_cause(f.code);
    case Failure::Kind::Memory: return "内存不足";
    case Failure::Kind::Internal:
    case Failure::Kind::None: break;
  }
  return "程序内部错误";
}

// The end of a scan that was not stopped and did not fail. What it could not
// read is named in the log only, so the end must not read as a whole success.
std::string completed_text(const std::string& prefix, int64_t elapsed, int64_t unread) {
  const std::string took = " 耗时 " + catalog::Fn_FormatTinme(elapsed) + "。";
  if (unread == 0) return prefix + "已完成。" + took;
  return prefix + "已完成，但有" + catalog::Fn_FormatComma(unread) + "个目录或文件无法读取，详见“操作记录”标签页。" + took;
}

double wall_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

void Fn_DupFinder(State& st) {
  BusyScope busy(st);
  try {
    const std::string stamp = scan_stamp();
    ui::Fn_Status_Update(st.run.status_msg + "正在重置重复文件数据");
    count_duplicates(st.catalog.conn, st.settings.filesize_min, stamp, [&st](int64_t k, int64_t n) {
      ui::Fn_Status_Progress(st.run.status_msg + "正在更新重复文件数量，" + catalog::Fn_FormatComma(k) + "个文件，共" +
                             catalog::Fn_FormatComma(n) + "，已完成" + std::to_string(k * 100 / n) + "% ...");
    });
    ui::Fn_Status_Update(st.run.status_msg + "重复文件数量更新完成。");
  } catch (const std::exception& e) {
    // Ended here, not by the scope's unwinding: the failure text follows the
    // idle state, and a scan around this keeps its status prefix and stop flag.
    busy.end();
    ui::Fn_Status_Update(st.run.status_msg + "重复文件数量更新失败：" + exception_cause(e));
    throw;
  }
  busy.end();
}

void Fn_tprowid_update(State& st) {
  if (!catalog::has_missing_folder_ids(st.catalog.conn)) return;
  ui::Fn_Status_Update("正在更新升级数据库...");
  catalog::fill_folder_ids(st.catalog.conn);
}

void Fn_Btn_Scan(State& st) {
  // A click that reaches us inside a delete/archive run (through its progress
  // updates) must not rewrite the records that run is working on.
  if (st.run.window_busy || st.run.cleanup_running) return;
  Fn_tprowid_update(st);
  if (st.scan_list.lst_ScanSelectedPaths.empty()) return;
  st.run.CPU_WorkCore = st.settings.int_Cores;
  // Held to the very end: the counting of phase 4/4 ends its own busy state,
  // and the steps after it let events run.
  BusyScope busy(st);
  st.run.Do_start_time = wall_seconds();
  // The list object of this moment: a change of selection during the scan
  // puts a new list in its place and leaves this one alone.
  const std::vector<std::string> folders = st.scan_list.lst_ScanSelectedPaths;
  RunState& run = st.run;
  WindowProgress progress(st);
  const Context ctx{run.int_ScanStop, run.status_msg, progress};
  ScanOutcome outcome;
  std::string failure;
  // From the purge of the statistics to the rebuild of the marked-folder
  // list: after a counting that was not stopped these run inside the
  // engine's call, while the catalogue catches up with the counting's log
  // (the engine waits for that as it returns); after any other end, here.
  bool views_done = false;
  auto end_views = [&] {
    views_done = true;
    // Stopped or not, no view may show statistics of records that changed.
    if ((!ctx.stop_requested() && failure.empty()) || outcome.wrote) {
      try {
        catalog::Fn_Path_stat_del_all(st.catalog.conn);
      } catch (const std::exception& e) {
        ui::Fn_Log_Insert(st, "扫描目录", "失败", "数据库处理异常");
        if (failure.empty()) failure = exception_cause(e);
      }
    }
    // The refreshes read statistics and store them: on a catalogue that
    // cannot be written they fail too, and the scan must still end.
    auto refresh = [&failure](const std::function<void()>& step) {
      try {
        step();
      } catch (const std::exception& e) {
        if (failure.empty()) failure = exception_cause(e);
        return false;
      }
      return true;
    };
    refresh([&st] { ui::treeview_clean_MasterPath_GoHome(st); });
    auto elapsed = static_cast<int64_t>(wall_seconds() - st.run.Do_start_time);
    const bool failed = !failure.empty();
    if (!failed)
      ui::Fn_Status_Update(completed_text(run.status_msg, elapsed, ctx.unread.load()));
    else
      ui::Fn_Status_Update(run.status_msg + "扫描失败：" + failure);
    bool refreshed = refresh([&st] { ui::Fn_wg_tv_content_reload_force(st); });
    refreshed = refresh([&st] { ui::DBMark_reload(st); }) && refreshed;
    if (!refreshed && !failed) ui::Fn_Status_Update(run.status_msg + "扫描失败：" + failure);
  };
  try {
    outcome = run_scan(
        st.catalog.conn, folders, st.run.CPU_WorkCore, st.settings.int_ReadCores,
        ctx,
        [&st] { ui::treeview_clean_MasterPath_GoHome(st); },
        [&] {
          Fn_DupFinder(st);
          // The counting ran after every other phase succeeded.
          if (ctx.stop_requested()) return;
          LogCatchUp catch_up(st.catalog.DB_File);
          end_views();
        });
    // A failure of the views' own steps is kept.
    if (outcome.failure) failure = failure_cause(outcome.failure);
  } catch (const std::exception& e) {
    // The scan still ends as every scan ends, but never as a success.
    outcome.wrote = true;
    failure = exception_cause(e);
    ui::Fn_Log_Insert(st, "扫描目录", "失败", "数据库处理异常：" + failure);
  }
  if (!views_done) end_views();
  if (run.int_ScanStop.load() == 1) {
    run.int_ScanStop.store(0);
    // A failure is the outcome to keep in view, stopped or not.
    if (failure.empty()) ui::Fn_Status_Update(run.status_msg + "扫描已取消。");
  }
  run.status_msg.clear();
  busy.end();
  ui::Fn_tv_DB_Selected(st, "nothing");
}

void Fn_tv_DB_Scanall(State& st) {
  // Inside other work the selection it scans with must stay as it is.
  if (st.run.window_busy || st.run.cleanup_running) return;
  st.scan_list.lst_ScanSelectedPaths = {};
  auto items = tk::tv_children(ui::tv_DB);
  if (items.empty()) return;
  st.scan_list.lst_ScanSelectedPaths = ui::tv_DB_paths(st, items);
  Fn_Btn_Scan(st);
}

void Fn_Button_ScanStop(State& st) {
  st.run.int_ScanStop.store(1);
  tk::set_state(ui::Button_DB_StopScan, "disabled");
}

void register_scan_commands(State& st) {
  tk::command("Fn_Btn_Scan", [&st](const auto&) { Fn_Btn_Scan(st); });
  tk::command("Fn_tv_DB_Scanall", [&st](const auto&) { Fn_tv_DB_Scanall(st); });
  tk::command("Fn_Button_ScanStop", [&st](const auto&) { Fn_Button_ScanStop(st); });
}

}  // namespace ui
