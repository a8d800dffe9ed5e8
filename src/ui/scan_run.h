// The scan tab's control of the scan engine: scan selected, scan all, stop,
// and the values the scan tab, the marked-folder list and the empty-folder
// scan share.
#pragma once

#include <string>
#include <vector>

#include "tk/tk.h"
#include "ui/state.h"

namespace ui {


// Captions shared by the scan-selected / scan-all buttons of both scans.
inline const tk::Var Button_DB_Scan_Var{"Button_DB_Scan_Var"};
inline const tk::Var Button_DB_ScanAll_Var{"Button_DB_ScanAll_Var"};


// Registers the engine's handlers as Tcl commands.
void register_scan_commands(State& st);

// Fills missing folder ids (first step of every scan start); shows its status
// text only when some record lacks one.
void Fn_tprowid_update(State& st);
// Duplicate counting on the interface thread inside the busy state, with
// progress in the status line. On a failure the idle state is restored, the
// status line says so, and the error is thrown on to the caller.
void Fn_DupFinder(State& st);
// Scans the folders of st.scan_list.lst_ScanSelectedPaths ("扫描所选").
void Fn_Btn_Scan(State& st);
// Scans every folder of the marked-folder list ("扫描全部").
void Fn_tv_DB_Scanall(State& st);
// Asks the running scan to stop ("停止扫描").
void Fn_Button_ScanStop(State& st);

}  // namespace ui
