// The window side of the program: the frame and tab paths, the layout
// constants the tabs share (the same on every system), and, until they move
// into the state objects, the values start-up sets for the tabs.
//
// Layer: tabs (src/ui/). Owns the widgets, the handlers, the status line and
// log tab, the busy state and the lists' rows. Includes the engines,
// catalog/, platform/ and tk/; never app/ (start-up).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/state.h"

namespace ui {

// Tk substitutes another family when a font is not installed, and the substitute can be wider or
// taller than the layout numbers expect; the helpers in ui::fit shrink widgets for that case.
inline const std::string Font_Label = "宋体";
inline const int Font_Label_Size = 12;
inline const std::string Font_TreeView_Title = "宋体";
inline const std::string Font_TreeView = "宋体";
inline constexpr int label_y_number = 2;
inline constexpr int label_y_str = 3;
inline constexpr int label_y_tv = 23;
inline constexpr int label_y_button = -5;


// Layout constants.
inline constexpr int Ww_After4Count_x = 78;
inline constexpr int Ww_After5Count_x = 94;
inline constexpr int Ww_After2Count_x = 45;
// Inside ui::fit the functions width and height of tab_main.h hide this name and the next, so code
// there has to write ui::width to reach the number.
inline constexpr int width = 985;
inline constexpr int height = 600;
inline constexpr int ww_Notebook_height = 540;
// Repeats the value of width as a literal, so a change to one has to be made to the other to keep
// them equal.
inline constexpr int Ww_Frame_Status_width = 985;
// Leaves 32 of the 600 in height below this position. Both are plain literals, so a new height
// does not move it.
inline constexpr int Ww_Frame_Status_y = 568;
inline constexpr int Ww_Treeview_Font_size = 10;
inline constexpr int Ww_Frame_About_fontsize = 11;
inline constexpr int Ww_MainTab_label_y = 40;
inline constexpr int Ww_MainTab_Text_x = 100;
inline constexpr int Ww_MainTab_Text_width = 106;
inline constexpr int label_y_Main_Content = 90;
inline constexpr int label_x_Main_path = 55;
inline constexpr int label_x_Main_Content = 255;
inline constexpr int Mark_Label_y = 10;
inline constexpr int ED_Label_y = 10;
inline constexpr int Ww_MainTab_PathUp_x = 155;
inline constexpr int Ww_MainTab_Atten_x_add = 170;
inline constexpr int Ww_MainTab_Mark_x = 623;
// A ttk treeview counts its -height in rows, not pixels, so the room it covers depends on the row
// height of the font in use.
inline constexpr int Ww_MainTab_Treeview_height = 19;
inline constexpr int Ww_MainTab_ContentC1_width = 175;
inline constexpr int Ww_DBTab_Button_ScanAll_x = 695;
// A ttk button's -width is in characters and holds whatever the caption, so a longer caption does
// not widen the button.
inline constexpr int Ww_DBTab_Button_ScanAll_width = 8;
inline constexpr int Ww_DBTab_Button_Scan_x = 70;
inline constexpr int Ww_DBTab_Button_Scan_width = 8;
inline constexpr int Ww_DBTab_Button_StopScan_x = 140;
inline constexpr int Ww_DBTab_Button_Cancel_x = 210;
inline constexpr int Ww_DBTab_Treeview_height = 23;
inline constexpr int Ww_CleanTab_Text_Fontsize = 10;
inline constexpr int Ww_CleanTab_MasterC5 = 165;
inline constexpr int Ww_CleanTab_RelatC5 = 250;
inline constexpr int Ww_CleanTab_MasRel_height = 5;
inline constexpr int Ww_CleanTab_Rel_x = 460;
inline constexpr int Ww_CleanTab_Rel_switch_x_add = 290;
inline constexpr int Ww_CleanTab_Rel_Open_x_add = 401;
inline constexpr int Ww_CleanTab_MasRel_y = 73;
inline constexpr int Ww_CleanTab_filelist_y = 250;
inline constexpr int Ww_CleanTab_TV_Filelist_height = 11;
inline constexpr int Ww_CleanTab_Pathup_x = 218;
inline constexpr int Ww_CleanTab_Home_x_add = 36;
inline constexpr int Ww_CleanTab_Mas_Open_x_add = 128;
inline constexpr int Ww_CleanTab_File_Button_x = 320;
inline constexpr int Ww_CleanTab_Button_4_width = 9;
inline constexpr int Ww_CleanTab_Button_3_width = 7;
inline constexpr int Ww_CleanTab_Button_2_width = 5;
inline constexpr int Ww_CleanTab_File_C2 = 802;
inline constexpr int Ww_CleanTab_File_Atten_x_add = 160;
inline const std::string Ww_CleanTab_Label_Atten_text = "*按住Ctrl可多选*";
inline constexpr int Ww_LogTab_height = 23;
inline constexpr int Ww_ConfTab_label_x = 130;
inline constexpr int Ww_ConfTab_Label_Font_Size = 11;
inline constexpr int Ww_ConfTab_Button_width = 15;
inline constexpr int Ww_ConfTab_Text_width = 12;
inline constexpr int Ww_ConfTab_Text_x_add = 0;
inline constexpr int Ww_ConfTab_Text_Font_Size = 12;
inline constexpr int Ww_ConfTab_OrigFilesize_x = 285;
inline constexpr int Ww_ConfTab_QuickSet_x_add = 160;
inline constexpr int Ww_ConfTab_QuickSet_Button_width = 5;
inline constexpr int label_x_Conf_Quickset_step = 50;
inline constexpr int Ww_ConfTab_NewDir_x_add = 120;
inline constexpr int Ww_ConfTab_paypal_width = 25;
inline constexpr int Ww_Frame_Status_Label_x = 7;
// 7 + 40 = 47; moving the label start shifts this by the same amount.
inline constexpr int Ww_Frame_Status_Text_x = Ww_Frame_Status_Label_x + 40;
inline constexpr int Ww_Status_Text_Size = 10;
inline constexpr int Ww_Guide_btn_width = 61;
inline constexpr int Ww_Guide_btn_border = 3;
// 568 + 7 = 575, so it follows Ww_Frame_Status_y. The 7 is its own number and does not follow
// Ww_Frame_Status_Label_x.
inline constexpr int Ww_Frame_Status_info_y = Ww_Frame_Status_y + 7;
inline constexpr int Ww_ConfTab_FrameConf_height = 290;

// Widget paths of the window frame; each tab's own widgets are named in the
// header of that tab.
inline const std::string RootWindow = ".";
inline const std::string MainNoteBook = ".nb";
// A Tk path spells out the parent, so .nb must exist before a tab can be created under it. The
// nine tab paths repeat the prefix literally: renaming MainNoteBook means editing them too.
inline const std::string GuideTab = ".nb.guide";
// tab_main.h appends to this string in its own initializers. That works because it includes this
// header first, so MainTab is constructed before the paths built from it.
inline const std::string MainTab = ".nb.main";
inline const std::string DBTab = ".nb.db";
inline const std::string CleanTab = ".nb.clean";
inline const std::string EmptyDirTab = ".nb.emptydir";
inline const std::string LogTab = ".nb.log";
inline const std::string ConfTab = ".nb.conf";
inline const std::string ManualTab = ".nb.manual";
inline const std::string AboutTab = ".nb.about";
// This path and the two below it are direct children of the root window. The labels are siblings
// of the frame, so destroying or moving the frame does not take them along.
inline const std::string frame_Status = ".frame_Status";
inline const std::string label_Status_Bar_title = ".label_Status_Bar_title";
inline const std::string label_Status_Bar = ".label_Status_Bar";

}  // namespace ui
