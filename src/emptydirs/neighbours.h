// Values of the marked-folder list that the empty-folder scan reads. They
// belong to the folder-selection subsystem and move to its header with it.
#pragma once

#include <string>
#include <vector>

#include "app/globals.h"

namespace browse {

inline std::vector<std::string> lst_ScanSelectedPaths;
inline const std::string frame_DB_Mark = app::DBTab + ".frame_DB_Mark";
inline const std::string tv_DB = frame_DB_Mark + ".tv_DB";

}  // namespace browse
