// Program-wide values of the scan engine that the scan tab, the marked-folder
// list and the empty-folder scan share.
#pragma once

#include <string>
#include <vector>

#include "tk/tk.h"

namespace scan {

// Stored paths (with trailing separator) of the marked folders the next scan
// or unmark works on. Writers always assign a new list; a reader that lets
// events run while it goes through the list must go through a copy.
inline std::vector<std::string> lst_ScanSelectedPaths;

// Captions shared by the scan-selected / scan-all buttons of both scans.
inline const tk::Var Button_DB_Scan_Var{"Button_DB_Scan_Var"};
inline const tk::Var Button_DB_ScanAll_Var{"Button_DB_ScanAll_Var"};

}  // namespace scan
