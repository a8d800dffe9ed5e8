// Empty-folder cleanup: the scan started from the scan tab, and the list of
// found folders on the empty-folder tab with selection, opening and removal.
// Removal only ever removes a folder that is empty at that moment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/state.h"
#include "ui/window.h"
#include "emptydirs/walk.h"
#include "tk/tk.h"

namespace ui {

using emptydirs::EmptyDir;

// Widgets of the empty-folder tab.
inline const std::string Btn_ED_OpenDir = ui::EmptyDirTab + ".btn_ED_OpenDir";
inline const std::string Btn_ED_SelectAll = ui::EmptyDirTab + ".btn_ED_SelectAll";
inline const std::string Btn_ED_SelectToggle = ui::EmptyDirTab + ".btn_ED_SelectToggle";
inline const std::string Btn_ED_SelectNone = ui::EmptyDirTab + ".btn_ED_SelectNone";
inline const std::string Btn_ED_Delete = ui::EmptyDirTab + ".btn_ED_Delete";
inline const std::string frame_ED = ui::EmptyDirTab + ".frame_ED";
inline const std::string tv_ED = frame_ED + ".tv_ED";
inline const tk::Var label_ED_CountVar{"label_ED_CountVar"};


// Scan.
void Fn_Btn_ED_Scan(State& st);
void Fn_Btn_ED_Scanall(State& st);
// Walks one folder into lst_EmptyDir with the window's progress, stop and
// log; the number of folders it could not list is returned.
int64_t Fn_ED_Scan(State& st, const std::string& folder);
// "空目录扫描 " + folder name + " ->" for a marked folder path.
std::string scan_prefix(const std::string& marked_folder);

// List.
void Fn_ED_InsertList(State& st, const std::vector<EmptyDir>& list);
void Fn_wg_ED_DO_Clean(State& st);
void Fn_tv_ED_Selected(State& st, const std::string& event);
void Fn_ED_File_Selector(const std::string& mode);
void Fn_ED_Select_All();
void Fn_ED_Select_Toggle();
void Fn_ED_Select_None();
void Fn_Btn_ED_OpenDir(State& st);
void Fn_ED_RMDir(State& st);
// Local time as "%Y-%m-%d %H:%M", seconds dropped.
std::string minute_text(double mtime);

void register_emptydir_commands(State& st);

}  // namespace ui
