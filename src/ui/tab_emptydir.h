// Layout of the empty-folder tab; its behaviour is in emptydirs/.
#pragma once

#include <string>

#include "ui/window.h"

namespace ui {

inline const std::string label_ED = EmptyDirTab + ".label_ED";
inline const std::string label_ED_Count = EmptyDirTab + ".label_ED_Count";

}  // namespace ui
