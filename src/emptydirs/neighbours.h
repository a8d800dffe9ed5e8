// Values of the marked-folder list that the empty-folder scan reads. They
// belong to the folder-selection subsystem; these are its names for them.
#pragma once

#include <string>
#include <vector>

#include "app/tab_db.h"
#include "scan/state.h"

namespace browse {

using scan::lst_ScanSelectedPaths;
inline const std::string& frame_DB_Mark = app::frame_DB_Mark;
inline const std::string& tv_DB = app::tv_DB;

}  // namespace browse
