#include "catalog/maintenance.h"

#include <stdexcept>

#include "app/globals.h"
#include "app/tab_conf.h"
#include "browse/browse.h"
#include "catalog/catalog.h"
#include "catalog/format.h"
#include "catalog/statuslog.h"
#include "platform/platform.h"
#include "review/review.h"
#include "tk/tk.h"

namespace catalog {

namespace {

// Compaction and reset end every open transaction; inside a scan or a
// delete/archive run that would commit half of someone else's work.
bool other_work_running() { return app::window_busy || app::cleanup_running; }

}  // namespace

std::string db_info_text(int64_t size, const std::string& real_path) {
  return "文件占用容量：" + Fn_FormatSize(size) + "；数据库文件：" + real_path;
}

int64_t Fn_DB_Getsize(const std::string& db_file) {
  auto main = platform::stat_path(db_file);
  if (!main) throw std::runtime_error("cannot read the size of " + db_file);
  // Recent changes live in the write-ahead log until a checkpoint.
  auto wal = platform::stat_path(db_file + "-wal");
  return main->size + (wal ? wal->size : 0);
}

void Fn_DB_Info() {
  std::string text = db_info_text(Fn_DB_Getsize(DB_File), platform::real_path(DB_File));
  tk::call({app::label_Conf_DBInfo, "configure", "-text", text});
  tk::update();
}

void compact(Db& db) {
  db.commit();
  db.exec("VACUUM;");
  db.exec("PRAGMA wal_checkpoint(TRUNCATE);");
}

void Fn_DB_VACUUM() {
  if (other_work_running()) return;
  compact(conn);
  Fn_DB_Info();
}

void reset_catalogue(Db& db) {
  db.commit();
  db.exec("BEGIN TRANSACTION");
  try {
    db.exec("drop table target_path;");
    db.exec("drop table target_file;");
    db.exec("drop table path_stat;");
    Fn_DB_Initial(db);  // re-creates the tables and indexes, and commits
  } catch (...) {
    if (db.in_transaction()) db.rollback();
    throw;
  }
}

void Fn_DB_Reset() {
  if (other_work_running()) return;
  if (!tk::ask_yes_no("清空数据库确认", "确定要清空数据库？")) return;
  if (other_work_running()) return;
  reset_catalogue(conn);
  // The reset says nothing in the status line; the refill of the review tab
  // would leave its own count of the now empty main list there.
  const std::string status_before = label_Status_BarVar.get();
  browse::DBMark_reload();
  review::treeview_clean_MasterPath_GoHome();
  // The folder-content list and the scan-list buttons show catalogue data too.
  browse::Fn_wg_tv_content_reload_force();
  browse::Fn_tv_DB_Selected("nothing");
  label_Status_BarVar.set(status_before);
}

}  // namespace catalog
