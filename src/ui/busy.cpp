// The busy and idle states. Only the outermost pair switches the widgets;
// widgets of tabs that are not built (yet) are skipped.
#include "ui/busy.h"

#include "ui/window.h"
#include "ui/tab_db.h"
#include "ui/tab_conf.h"
#include "ui/scan_run.h"
#include "tk/tk.h"

namespace ui {

namespace {

void set(const std::string& widget, const char* st) {
  if (tk::exists(widget)) tk::set_state(widget, st);
}

// Switched in this order by both states.
const std::string* const kSwitched[] = {
    &ui::Button_Conf_Filesize, &ui::Button_DB_ScanAll, &ui::Button_DB_Scan,
    &ui::Button_ED_ScanAll,             &ui::Button_ED_Scan,    &ui::Button_DB_Cancel,
    &ui::button_Conf_DBV,      &ui::button_Conf_DBReset};
const int kClosedTabs[] = {0, 1, 3, 4};


void set_tabs(const char* st) {
  if (!tk::exists(ui::MainNoteBook)) return;
  for (int t : kClosedTabs) tk::call({ui::MainNoteBook, "tab", t, "-state", st});
}

}  // namespace

void Fn_Scaning_Disable(State& st) {
  st.run.window_busy = true;
  if (st.run.busy_depth++ > 0) return;
  set(ui::Button_DB_StopScan, "normal");
  Button_DB_Scan_Var.set("扫描中...");
  Button_DB_ScanAll_Var.set("扫描中...");
  for (const auto* w : kSwitched) set(*w, "disabled");
  set(ui::wg_cbx_core, "disabled");
  set(ui::wg_cbx_Readers, "disabled");
  set_tabs("disabled");
}

void Fn_Scanned_Enable(State& st) {
  if (st.run.busy_depth > 0 && --st.run.busy_depth > 0) return;
  set_tabs("normal");
  Button_DB_Scan_Var.set("扫描所选");
  Button_DB_ScanAll_Var.set("扫描全部");
  for (const auto* w : kSwitched) set(*w, "normal");
  set(ui::Button_DB_StopScan, "disabled");
  // Back to read-only: the pool sizes are choices from their lists only.
  set(ui::wg_cbx_core, "readonly");
  set(ui::wg_cbx_Readers, "readonly");
  st.run.window_busy = false;
}

BusyScope::BusyScope(State& st) : st_(st) { Fn_Scaning_Disable(st_); }

void BusyScope::end() {
  if (ended_) return;
  ended_ = true;
  Fn_Scanned_Enable(st_);
}

BusyScope::~BusyScope() {
  if (ended_) return;
  ended_ = true;
  try {
    st_.run.status_msg.clear();
    st_.run.int_ScanStop.store(0);
    Fn_Scanned_Enable(st_);
  } catch (...) {
  }
}

}  // namespace ui
