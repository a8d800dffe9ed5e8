// The program's mutable state on the window side, in a few owned objects.
// The program (app::Session) creates one State at every start and installs
// it; a fresh State starts empty, so nothing needs resetting by hand. Each
// member keeps the name the tabs have always used for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/settings.h"
#include "emptydirs/walk.h"
#include "review/logic.h"
#include "tk/tk.h"

namespace ui {

// What start-up learns about the program and its machine.
struct ProgramInfo {
  int DevMode = 0;
  std::string systemtype;
  int int_CPU_Core = 1;
  // Upper bound of the reader pool's size: the processor count, at least 4.
  int int_ReadCoreMax = 4;
  std::vector<std::string> list_disk;  // drive roots, sorted
  std::string TamselFilePath;          // the program folder
  std::string video_File;
  std::string donate_File;
  std::string str_wg_title;            // window title without the pool sizes
};

// Scans, countings and cleanup runs.
struct RunState {
  // The stop flag: 0 = run, 1 = stop requested. Written by the interface
  // thread; a scan sees it through the scan::Context it is handed.
  std::atomic<int32_t> int_ScanStop{0};
  // The prefix of the scan's status texts ("扫描 <folder> ->", "扫描 3/4 ").
  std::string status_msg;
  // True from Fn_Scaning_Disable to Fn_Scanned_Enable (scans and countings).
  bool window_busy = false;
  // True while a delete/archive run of the review tab is in progress.
  bool cleanup_running = false;
  // Nesting depth of the busy state: only the outermost pair switches widgets.
  int busy_depth = 0;
  // The size of the checker pool, taken from the settings at every scan start.
  int CPU_WorkCore = 1;
  // Wall-clock seconds at which the running scan entered the busy state.
  double Do_start_time = 0;
};

// The folder-selection tab.
struct FolderBrowser {
  std::string current_path;         // the folder of the folder list (real path)
  std::string current_contentPath;  // the folder of the folder-content list
  // The real path of the last selected folder-content row ("" until one is).
  std::string tv_Content_Selected_Value;
  // The same row as the user walked to it (links kept).
  std::string selected_walked;
  // The folder last loaded into the folder-content list.
  std::string str_last_dircontent_path;
  // The folder the browser is in, as the user walked to it (links kept): the
  // process working folder follows it, the path box shows it.
  std::string walked_folder;
  // The exact entry name of each row of the folder list and of the
  // folder-content list; the rows show them legibly.
  tk::RowKeys folder_rows;
  tk::RowKeys content_rows;
};

// The marked-folder list of the scan tab.
struct ScanList {
  // Stored paths (with trailing separator) of the marked folders the next
  // scan or unmark works on. Writers always assign a new list; a reader that
  // lets events run while it goes through the list must go through a copy.
  std::vector<std::string> lst_ScanSelectedPaths;
  // The stored path of each row of tv_DB; the rows show it legibly.
  tk::RowKeys rows;
};

// The duplicate-review tab. "main" never names a folder.
struct Review {
  std::string Clean_CurrentPath_value;            // "主列表" or the level folder
  std::string treeview_Master_Selected_Path;      // the master folder
  std::string treeview_Master_Selected_Path_Pre;  // master of the last related computation
  std::string treeview_Relative_Selected_Path;    // the chosen related folder, "" when none
  std::vector<review::FileRow> treeview_Clean_File_list;
  std::vector<review::CleanFile> treeview_Clean_File_List_for_Selection;
  int reload_generation = 0;   // raised by every refill of the master tree
  int related_generation = 0;  // raised by every related computation and every clearing
  int last_computation = 0;    // generation of the newest related computation
  // The exact names, folders and paths of the rows of the master list, the
  // related list and the file list (whose item ids are the rows' row_id);
  // the rows show them legibly.
  tk::RowKeys master_rows;
  tk::RowKeys related_rows;
  tk::RowKeys file_rows;
};

// The empty-folder tab.
struct EmptyDirList {
  // Empty folders found by the running or last scan, in walk order.
  std::vector<emptydirs::EmptyDir> lst_EmptyDir;
  // Directory entries examined by the running or last scan, all folders together.
  int64_t int_ed_scan_counter = 0;
  // Rows of tv_ED as counted by filling and removal.
  int64_t int_global_ED_counter = 0;
  // Folder paths of the selected rows of tv_ED; written only by Fn_tv_ED_Selected.
  std::vector<std::string> lst_EDSelected;
  // The exact path of each row of tv_ED; the rows show it legibly.
  tk::RowKeys rows;
};

// The log tab.
struct LogState {
  int64_t Log_Counter = 0;
};

struct State {
  State(catalog::Catalog& c, catalog::Settings& s, ProgramInfo& p) : catalog(c), settings(s), program(p) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  catalog::Catalog& catalog;
  catalog::Settings& settings;
  ProgramInfo& program;
  RunState run;
  FolderBrowser browser;
  ScanList scan_list;
  Review review;
  EmptyDirList empty_dirs;
  LogState log;
  // The archive folder chosen in the folder chooser and not yet saved; empty
  // when none is chosen.
  std::string purge_dir_new;
  // Requests the counter page of a new catalogue; set by the program, which
  // owns the online services. Empty: nothing is requested.
  std::function<bool()> count_catalogue;
};


}  // namespace ui
