// The scan tab's control of the scan engine: scan selected, scan all, stop,
// and the values the scan tab, the marked-folder list and the empty-folder
// scan share.
#pragma once

#include <string>
#include <vector>

#include "tk/tk.h"

namespace ui {

// Stored paths (with trailing separator) of the marked folders the next scan
// or unmark works on. Writers always assign a new list; a reader that lets
// events run while it goes through the list must go through a copy.
inline std::vector<std::string> lst_ScanSelectedPaths;

// Captions shared by the scan-selected / scan-all buttons of both scans.
inline const tk::Var Button_DB_Scan_Var{"Button_DB_Scan_Var"};
inline const tk::Var Button_DB_ScanAll_Var{"Button_DB_ScanAll_Var"};

// The size of the checker pool, taken from the settings at every scan start.
inline int CPU_WorkCore = 1;
// Wall-clock seconds at which the running scan entered the busy state.
inline double Do_start_time = 0;

// Start values of the program-wide lists and counters (before the tabs are built).
void init_scan_values();
// Registers the engine's handlers as Tcl commands.
void register_scan_commands();

// Fills missing folder ids (first step of every scan start); shows its status
// text only when some record lacks one.
void Fn_tprowid_update();
// Scans the folders of lst_ScanSelectedPaths ("扫描所选").
void Fn_Btn_Scan();
// Scans every folder of the marked-folder list ("扫描全部").
void Fn_tv_DB_Scanall();
// Asks the running scan to stop ("停止扫描").
void Fn_Button_ScanStop();

}  // namespace ui
