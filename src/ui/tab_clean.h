// Widgets of the duplicate-review tab (tab 3); build_clean_tab() creates
// them, the review_* files hold their behaviour. A widget named X has the path CleanTab + "." + X with the
// first letter made lowercase; lists and the quick-selection bar hold their
// children by the same rule.
#pragma once

#include <string>

#include "ui/window.h"
#include "tk/tk.h"

namespace ui {

// Current-level row.
inline const std::string label_Clean_CurrentPath = ui::CleanTab + ".label_Clean_CurrentPath";
// The path hangs directly under CleanTab, so a position given to this widget with place counts
// from the top left corner of the tab page.
inline const std::string text_Clean_CurrentPath = ui::CleanTab + ".text_Clean_CurrentPath";

// Master block.
inline const tk::Var label_Clean_Master_Path_Count{"label_Clean_Master_Path_Count"};
inline const std::string label_Clean_MasterPath = ui::CleanTab + ".label_Clean_MasterPath";
// One underscore separates this name from label_Clean_Master_Path_Count above. This one is a
// string with a widget path, the other a tk::Var with the name of a text variable, so one cannot
// stand in for the other.
inline const std::string label_Clean_MasterPath_Count = ui::CleanTab + ".label_Clean_MasterPath_Count";
// Must stay above the three paths that follow. They are built from this string while the program
// initialises its globals, in the order of definition, and would read an unconstructed string if
// they came first.
inline const std::string frame_cleantab_cleanmaster = ui::CleanTab + ".frame_cleantab_cleanmaster";
// The full path is CleanTab + ".frame_cleantab_cleanmaster.treeview_Clean_MasterPath". Tk takes
// the parent from the path, so the frame has to be created before the list, and destroying the
// frame destroys the list too.
inline const std::string treeview_Clean_MasterPath = frame_cleantab_cleanmaster + ".treeview_Clean_MasterPath";
inline const std::string tvcleanmaster_VScroll1 = frame_cleantab_cleanmaster + ".tvcleanmaster_VScroll1";
inline const std::string tvcleanmaster_HScroll1 = frame_cleantab_cleanmaster + ".tvcleanmaster_HScroll1";
inline const std::string button_Clean_PathUp = ui::CleanTab + ".button_Clean_PathUp";
inline const std::string button_Clean_Master_Home = ui::CleanTab + ".button_Clean_Master_Home";
inline const std::string button_Clean_Master_OpenDir = ui::CleanTab + ".button_Clean_Master_OpenDir";

// Related block.
inline const tk::Var label_Clean_RelativePath_Count_Value{"label_Clean_RelativePath_Count_Value"};
inline const std::string label_Clean_RelativePath = ui::CleanTab + ".label_Clean_RelativePath";
// The widget path; the text variable of the related block carries the suffix _Value instead.
inline const std::string label_Clean_RelativePath_Count = ui::CleanTab + ".label_Clean_RelativePath_Count";
inline const std::string frame_cleantab_cleanrelative = ui::CleanTab + ".frame_cleantab_cleanrelative";
inline const std::string treeview_Clean_RelativePath = frame_cleantab_cleanrelative + ".treeview_Clean_RelativePath";
// Tk paths are case-sensitive: this block spells its scrollbars with a capital R, while the master
// block writes tvcleanmaster in lowercase. Use the constants rather than retyping the paths.
inline const std::string tvcleanRelative_VScroll1 = frame_cleantab_cleanrelative + ".tvcleanRelative_VScroll1";
inline const std::string tvcleanRelative_HScroll1 = frame_cleantab_cleanrelative + ".tvcleanRelative_HScroll1";
inline const std::string button_Clean_Relative_be_Master = ui::CleanTab + ".button_Clean_Relative_be_Master";
inline const std::string button_Clean_Relative_OpenDir = ui::CleanTab + ".button_Clean_Relative_OpenDir";

// File block.
inline const tk::Var label_Clean_File_CountVar{"label_Clean_File_CountVar"};
inline const std::string label_Clean_File = ui::CleanTab + ".label_Clean_File";
inline const std::string label_Clean_File_Atten = ui::CleanTab + ".label_Clean_File_Atten";
inline const std::string label_Clean_File_Count = ui::CleanTab + ".label_Clean_File_Count";
// Parent of the file list and its scrollbars, so it too has to be defined before them and created
// before them.
inline const std::string frame_cleantab_File = ui::CleanTab + ".frame_cleantab_File";
inline const std::string treeview_Clean_File = frame_cleantab_File + ".treeview_Clean_File";
inline const std::string tvcleanFile_VScroll1 = frame_cleantab_File + ".tvcleanFile_VScroll1";
inline const std::string tvcleanFile_HScroll1 = frame_cleantab_File + ".tvcleanFile_HScroll1";

// Quick-selection bar with the two action buttons.
inline const std::string wg_CleanTab_fr_Select = ui::CleanTab + ".wg_CleanTab_fr_Select";
// From here on the parent is the bar, not the tab. Positions count from the bar's corner, and the
// bar must exist before its children are created.
inline const std::string wg_lbl_select = wg_CleanTab_fr_Select + ".wg_lbl_select";
inline const std::string button_Clean_File_Select_Not1 = wg_CleanTab_fr_Select + ".button_Clean_File_Select_Not1";
inline const std::string button_Clean_File_Select_Master = wg_CleanTab_fr_Select + ".button_Clean_File_Select_Master";
inline const std::string button_Clean_File_Select_NotMaster =
    wg_CleanTab_fr_Select + ".button_Clean_File_Select_NotMaster";
inline const std::string button_Clean_File_Select_Relative =
    wg_CleanTab_fr_Select + ".button_Clean_File_Select_Relative";
inline const std::string button_Clean_File_Select_None = wg_CleanTab_fr_Select + ".button_Clean_File_Select_None";
inline const std::string button_Clean_File_Select_Toggle = wg_CleanTab_fr_Select + ".button_Clean_File_Select_Toggle";
inline const std::string wg_lbl_Splite = wg_CleanTab_fr_Select + ".wg_lbl_Splite";
// As a child of the bar, this button moves and disappears together with the selection buttons
// whenever the bar is moved or unmapped.
inline const std::string button_Clean_File_Move2Purge = wg_CleanTab_fr_Select + ".button_Clean_File_Move2Purge";
inline const std::string button_Clean_File_Remove = wg_CleanTab_fr_Select + ".button_Clean_File_Remove";


}  // namespace ui
