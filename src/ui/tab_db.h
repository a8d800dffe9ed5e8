// Widgets and text variables of the scan tab.
#pragma once

#include <string>

#include "ui/window.h"
#include "tk/tk.h"

namespace ui {

inline const std::string label_DB = DBTab + ".label_DB";
inline const std::string label_Mark_Count = DBTab + ".label_Mark_Count";
inline const std::string label_Scan = DBTab + ".label_Scan";
// The variable starts with a capital but the path component does not, since Tk refuses window
// names that begin with an uppercase letter.
inline const std::string Button_DB_ScanAll = DBTab + ".button_DB_ScanAll";
inline const std::string Button_DB_Scan = DBTab + ".button_DB_Scan";
inline const std::string label_EmptyDir = DBTab + ".label_EmptyDir";
inline const std::string Button_ED_ScanAll = DBTab + ".button_ED_ScanAll";
inline const std::string Button_ED_Scan = DBTab + ".button_ED_Scan";
inline const std::string Button_DB_StopScan = DBTab + ".button_DB_StopScan";
inline const std::string Button_DB_Cancel = DBTab + ".button_DB_Cancel";
inline const std::string frame_DB_Mark = DBTab + ".frame_DB_Mark";
// Child of frame_DB_Mark, which must be defined above it and created before it.
inline const std::string tv_DB = frame_DB_Mark + ".tv_DB";

// Holds the text of label_Mark_Count; set this variable to change the count shown, not the label.
inline const tk::Var label_Mark_CountVar{"label_Mark_CountVar"};

}  // namespace ui
