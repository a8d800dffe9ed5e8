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
bool other_work_running() { return current_state().run.window_busy || current_state().run.cleanup_running; }

}  // namespace

void Fn_DB_Info() {
  std::string text = catalog::db_info_text(catalog::Fn_DB_Getsize(current_state().catalog.DB_File), platform::real_path(current_state().catalog.DB_File));
  tk::call({label_Conf_DBInfo, "configure", "-text", text});
  tk::update();
}

void Fn_DB_VACUUM() {
  if (other_work_running()) return;
  catalog::compact(current_state().catalog.conn);
  Fn_DB_Info();
}

void Fn_DB_Reset() {
  if (other_work_running()) return;
  if (!tk::ask_yes_no("清空数据库确认", "确定要清空数据库？")) return;
  if (other_work_running()) return;
  catalog::reset_catalogue(current_state().catalog.conn);
  // The reset says nothing in the status line; the refill of the review tab
  // would leave its own count of the now empty main list there.
  const std::string status_before = label_Status_BarVar.get();
  DBMark_reload();
  treeview_clean_MasterPath_GoHome();
  // The folder-content list and the scan-list buttons show catalogue data too.
  Fn_wg_tv_content_reload_force();
  Fn_tv_DB_Selected("nothing");
  label_Status_BarVar.set(status_before);
}

}  // namespace ui
