// Widgets and text variables of the folder-selection tab.
#pragma once

#include <string>

#include "ui/window.h"
#include "tk/tk.h"

namespace ui {

inline const std::string frame_MainTab_Path = MainTab + ".frame_MainTab_Path";
inline const std::string wg_tv_Main_Path = frame_MainTab_Path + ".wg_tv_Main_Path";
inline const std::string label_Disk = MainTab + ".label_Disk";
inline const std::string label_Path = MainTab + ".label_Path";
inline const std::string text_Path = MainTab + ".text_Path";
inline const std::string label_Dir = MainTab + ".label_Dir";
inline const std::string label_DirCount = MainTab + ".label_DirCount";
inline const std::string Button_PathUp = MainTab + ".button_PathUp";
inline const std::string label_Content = MainTab + ".label_Content";
inline const std::string label_Content_Atten = MainTab + ".label_Content_Atten";
inline const std::string label_ContentCount = MainTab + ".label_ContentCount";
inline const std::string Button_Content_Mark = MainTab + ".button_Content_Mark";
inline const std::string frame_MainTab_Content = MainTab + ".frame_MainTab_Content";
inline const std::string tv_Content = frame_MainTab_Content + ".tv_Content";
// The drive radio buttons are named by their place in the drive row.
std::string drive_button(std::size_t index);

// The layout numbers were made for Windows fonts; the stand-in CJK fonts are
// wider and taller. These keep the fixed positions and shrink a widget only as
// far as needed to stay inside the tab (never below one character or row).
namespace fit {
// Fewer rows for a list whose frame at `frame_y` would reach below the tab.
void list_rows(const std::string& frame, const std::string& tv, int frame_y);
// A narrower `-width` for a widget at `x` that would reach past `right`.
void width(const std::string& widget, int x, int right);
// A placed height no taller than the room from `y` down to `bottom`, for a
// text box whose lines would run under the row below it.
void height(const std::string& widget, int y, int bottom);
}  // namespace fit

inline const tk::Var labelDirCountVar{"labelDirCountVar"};
inline const tk::Var labelContentCountVar{"labelContentCountVar"};
inline const tk::Var radiobuttonDiskVar{"radiobuttonDiskVar"};

}  // namespace ui
