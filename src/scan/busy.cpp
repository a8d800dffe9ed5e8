// The busy and idle states. Only the outermost pair switches the widgets;
// widgets of tabs that are not built (yet) are skipped.
#include "scan/busy.h"

#include "app/globals.h"
#include "app/tab_db.h"
#include "app/tab_conf.h"
#include "scan/state.h"
#include "tk/tk.h"

namespace scan {

namespace {

void set(const std::string& widget, const char* st) {
  if (tk::exists(widget)) tk::set_state(widget, st);
}

// Switched in this order by both states.
const std::string* const kSwitched[] = {
    &app::Button_Conf_Filesize, &app::Button_DB_ScanAll, &app::Button_DB_Scan,
    &app::Button_ED_ScanAll,             &app::Button_ED_Scan,    &app::Button_DB_Cancel,
    &app::button_Conf_DBV,      &app::button_Conf_DBReset};
const int kClosedTabs[] = {0, 1, 3, 4};

int busy_depth = 0;

void set_tabs(const char* st) {
  if (!tk::exists(app::MainNoteBook)) return;
  for (int t : kClosedTabs) tk::call({app::MainNoteBook, "tab", t, "-state", st});
}

}  // namespace

void Fn_Scaning_Disable() {
  app::window_busy = true;
  if (busy_depth++ > 0) return;
  set(app::Button_DB_StopScan, "normal");
  Button_DB_Scan_Var.set("扫描中...");
  Button_DB_ScanAll_Var.set("扫描中...");
  for (const auto* w : kSwitched) set(*w, "disabled");
  set(app::wg_cbx_core, "disabled");
  set(app::wg_cbx_Readers, "disabled");
  set_tabs("disabled");
}

void Fn_Scanned_Enable() {
  if (busy_depth > 0 && --busy_depth > 0) return;
  set_tabs("normal");
  Button_DB_Scan_Var.set("扫描所选");
  Button_DB_ScanAll_Var.set("扫描全部");
  for (const auto* w : kSwitched) set(*w, "normal");
  set(app::Button_DB_StopScan, "disabled");
  // Back to read-only: the pool sizes are choices from their lists only.
  set(app::wg_cbx_core, "readonly");
  set(app::wg_cbx_Readers, "readonly");
  app::window_busy = false;
}

}  // namespace scan
