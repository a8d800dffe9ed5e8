// Catalogue upkeep on the settings tab: size, compaction, reset.
#include "catalog/catalog.h"
#include "catalog/maintenance.h"
#include "platform/platform.h"
#include "tk/tk.h"
#include "ui/browse.h"
#include "ui/review_tab.h"
#include "ui/settings_tab.h"
#include "ui/statuslog.h"
#include "ui/tab_conf.h"
#include "ui/window.h"

namespace ui {

namespace {

// Compaction and reset end every open transaction; inside a scan or a
// delete/archive run that would commit half of someone else's work.
bool other_work_running(const State& st) { return st.run.window_busy || st.run.cleanup_running; }

}  // namespace

void Fn_DB_Info(State& st) {
  std::string text = catalog::db_info_text(catalog::Fn_DB_Getsize(st.catalog.DB_File), platform::real_path(st.catalog.DB_File));
  tk::call({label_Conf_DBInfo, "configure", "-text", text});
  tk::update();
}

void Fn_DB_VACUUM(State& st) {
  if (other_work_running(st)) return;
  catalog::compact(st.catalog.conn);
  Fn_DB_Info(st);
}

void Fn_DB_Reset(State& st) {
  if (other_work_running(st)) return;
  if (!tk::ask_yes_no("清空数据库确认", "确定要清空数据库？")) return;
  if (other_work_running(st)) return;
  catalog::reset_catalogue(st.catalog.conn);
  // The reset says nothing in the status line; the refill of the review tab
  // would leave its own count of the now empty main list there.
  const std::string status_before = label_Status_BarVar.get();
  DBMark_reload(st);
  treeview_clean_MasterPath_GoHome(st);
  // The folder-content list and the scan-list buttons show catalogue data too.
  Fn_wg_tv_content_reload_force(st);
  Fn_tv_DB_Selected(st, "nothing");
  label_Status_BarVar.set(status_before);
}

}  // namespace ui
