// The marked-folder list of the scan tab, its selection and unmarking.
#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>

#include "ui/window.h"
#include "ui/tab_conf.h"
#include "ui/tab_db.h"
#include "ui/browse.h"
#include "ui/causes.h"
#include "catalog/catalog.h"
#include "catalog/format.h"
#include "catalog/settings.h"
#include "catalog/stats.h"
#include "ui/statuslog.h"
#include "ui/review_tab.h"
#include "ui/busy.h"
#include "ui/scan_run.h"
#include "tk/tk.h"

namespace ui {

std::string rate_text(int64_t dups, int64_t files) {
  if (files == 0) return "0%";
  // Quotient first, then times 100, truncated: 29 of 100 gives 28%.
  double pct = static_cast<double>(dups) / static_cast<double>(files) * 100.0;
  return std::to_string(static_cast<int64_t>(std::trunc(pct))) + "%";
}

std::vector<std::string> MarkRow::texts() const {
  return {catalog::Fn_FormatSize(bytes), catalog::Fn_FormatComma(files), catalog::Fn_FormatComma(hashed),
          catalog::Fn_FormatSize(dup_bytes), catalog::Fn_FormatComma(dups), rate,
          catalog::Fn_FormatComma(folders), catalog::legible(path)};
}

std::vector<MarkRow> marked_rows(catalog::Db& db, int64_t filesize_min) {
  std::vector<MarkRow> rows;
  for (auto& path : marked_folders(db)) {
    catalog::PathStat s = catalog::path_statist(db, path, filesize_min);
    MarkRow r;
    r.dup_bytes = s.dup_size.value_or(0);
    r.dups = s.dup_count;
    r.bytes = s.filesize_sum.value_or(0);
    r.files = s.file_count;
    r.folders = s.alldir_count;
    r.hashed = s.hashchecksum_count;
    r.rate = rate_text(r.dups, r.files);
    r.path = std::move(path);
    rows.push_back(std::move(r));
  }
  std::sort(rows.begin(), rows.end(), std::greater<>());
  return rows;
}

bool unmark_folder(catalog::Db& db, const std::string& stored_path) {
  int64_t id = 0;
  {
    catalog::Stmt q = db.prepare("select rowid from target_path where pathname = ? ");
    q.bind(1, stored_path);
    if (!q.step()) return false;
    id = q.col_int(0);
  }
  // The folders that stay marked. A record of the dropped folder that lies
  // under one of them (a folder marked inside it, scanned after it) is still
  // that folder's file: it stays, under the id of the deepest such folder.
  std::map<std::string, int64_t, std::less<>> staying;
  {
    catalog::Stmt q = db.prepare("select pathname, rowid from target_path where rowid <> ? ;");
    q.bind(1, id);
    while (q.step()) staying.emplace(q.col_text(0), q.col_int(1));
  }
  catalog::Transaction tx(db);
  if (!staying.empty()) {
    std::vector<std::pair<int64_t, int64_t>> moves;  // record rowid, new folder id
    {
      catalog::Stmt q = db.prepare("select rowid, pathname from target_file where tp_rowid = ? ;");
      q.bind(1, id);
      while (q.step()) {
        std::string_view folder = q.col_view(1);
        // Each marked folder above the record is a prefix of its folder that
        // ends with a separator; the longest is the deepest.
        for (size_t k = folder.size(); k > 0; --k) {
          if (folder[k - 1] != '/') continue;
          auto it = staying.find(folder.substr(0, k));
          if (it == staying.end()) continue;
          moves.emplace_back(q.col_int(0), it->second);
          break;
        }
      }
    }
    catalog::Stmt up = db.prepare("update target_file set tp_rowid = ? where rowid = ? ;");
    for (auto [row, folder_id] : moves) {
      up.reset();
      up.bind(1, folder_id).bind(2, row).run();
    }
  }
  db.prepare("delete from target_file where tp_rowid =  ? ;").bind(1, id).run();
  db.prepare("delete from target_path where rowid = ? ;").bind(1, id).run();
  tx.commit();
  return true;
}

void tv_DB_DO_Clean(State& st) { st.scan_list.rows.delete_all(ui::tv_DB); }

void DBMark_reload(State& st) {
  // No events may run until the selection is restored: the selection handler
  // would otherwise empty lst_ScanSelectedPaths half-way.
  tv_DB_DO_Clean(st);
  std::vector<MarkRow> rows = marked_rows(st.catalog.conn, st.settings.filesize_min);
  const auto& keep = st.scan_list.lst_ScanSelectedPaths;
  std::vector<std::string> reselect;
  for (const auto& r : rows) {
    std::string item = st.scan_list.rows.insert(ui::tv_DB, r.texts(), r.path);
    if (std::find(keep.begin(), keep.end(), r.path) != keep.end()) reselect.push_back(item);
  }
  ui::label_Mark_CountVar.set(std::to_string(rows.size()) + " 项");
  // Tk queues <<TreeviewSelect>> for the deleted selected rows and for the
  // re-selection alike, so the handler follows once the reload has returned.
  if (!reselect.empty()) tk::call({ui::tv_DB, "selection", "add", tk::Word(reselect)});
}

std::vector<std::string> tv_DB_paths(State& st, const std::vector<std::string>& items) { return st.scan_list.rows.values_of(items); }

void Fn_tv_DB_Selected(State& st, const std::string&) {
  std::vector<std::string> paths = tv_DB_paths(st, tk::tv_selection(ui::tv_DB));
  const bool none = paths.empty();
  st.scan_list.lst_ScanSelectedPaths = std::move(paths);
  // In the busy state these stay off, or an unmark or a second scan could
  // start inside the running one.
  if (st.run.window_busy) return;
  const char* shown = none ? "disabled" : "normal";
  for (const auto* w : {&ui::Button_DB_Cancel, &ui::Button_DB_Scan, &ui::Button_ED_Scan}) tk::set_state(*w, shown);
}

void Button_CancelMark_Click(State& st) {
  if (st.run.window_busy || st.run.cleanup_running) return;
  // A copy: the counting below lets events run, and they may replace the list.
  const std::vector<std::string> paths = st.scan_list.lst_ScanSelectedPaths;
  if (paths.empty()) return;
  tk::set_state(ui::Button_DB_Cancel, "disabled");
  tk::set_state(ui::Button_DB_Scan, "disabled");
  tk::set_state(ui::Button_Conf_Filesize, "disabled");
  // Busy to the very end: the counting and the refreshes after it let events
  // run, and no scan or second unmark may start in between. Its idle state
  // brings the size button back.
  BusyScope busy(st);

  // A failure is reported once at the end; the steps after it still run so
  // that counts, views and buttons follow whatever was removed.
  std::string failure;
  auto attempt = [&failure](const std::function<void()>& step) {
    try {
      step();
    } catch (const std::exception& e) {
      if (failure.empty()) failure = exception_cause(e);
      std::cerr << "unmark: " << e.what() << std::endl;
    }
  };
  attempt([&] {
    for (const auto& p : paths) unmark_folder(st.catalog.conn, p);
  });
  attempt([&st] { DBMark_reload(st); });
  attempt([&st] { ui::Fn_DupFinder(st); });
  attempt([&st] { catalog::Fn_Path_stat_del_all(st.catalog.conn); });
  attempt([&st] { DBMark_reload(st); });
  attempt([&st] { ui::treeview_clean_MasterPath_GoHome(st); });
  attempt([&st] { Fn_wg_tv_content_reload_force(st, st.browser.str_last_dircontent_path); });
  // A stop clicked while this ran belongs to no scan: it must not cancel the next one.
  st.run.int_ScanStop.store(0);
  busy.end();
  Fn_tv_DB_Selected(st, "nothing");
  if (!failure.empty()) ui::Fn_Status_Update("取消所选目录失败：" + failure);
}

}  // namespace ui
