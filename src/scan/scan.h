// The scan engine: scan control, walk, reconciliation and checksums.
#pragma once

namespace scan {

// The size of the checker pool, taken from the settings at every scan start.
inline int CPU_WorkCore = 1;
// Wall-clock seconds at which the running scan entered the busy state.
inline double Do_start_time = 0;

// Start values of the program-wide lists and counters (start-up step 24).
void init_values();
// Registers the engine's handlers as Tcl commands.
void register_commands();

// Fills missing folder ids (first step of every scan start); shows its status
// text only when some record lacks one.
void Fn_tprowid_update();
// Scans the folders of lst_ScanSelectedPaths ("扫描所选").
void Fn_Btn_Scan();
// Scans every folder of the marked-folder list ("扫描全部").
void Fn_tv_DB_Scanall();
// Asks the running scan to stop ("停止扫描").
void Fn_Button_ScanStop();

}  // namespace scan
