// Duplicate review and cleanup: the master folder tree, the related folders,
// the duplicate file list with its quick selection, delete and archive, and
// opening folders in the file manager. Widgets are in ui/tab_clean.h; the
// decisions behind them, as plain functions, in review/logic.h.
#pragma once

#include <string>
#include <vector>

#include "review/logic.h"
#include "ui/state.h"

namespace ui {

using review::CleanFile;
using review::FileRow;
using review::RelatedEntry;


// Master folder tree and navigation.
void treeview_clean_MasterPath_reload(State& st, const std::string& level);
void treeview_clean_MasterPath_GoHome(State& st);
void treeview_Clean_Master_DO_Clean(State& st);
void treeview_Clean_Master_Selected(State& st, const std::string& event);
// After delete or archive has refilled the tree: the refill selects the
// master's row again, and its selection event brings both dependent lists up
// to date. With no such row (the master is the level itself, or its row has
// left the level) no event comes and the related-folder list would go on
// showing folders related to what was just removed; this does what the event
// would.
void treeview_Clean_Master_follow_refill(State& st);
void treeview_Master_Double1(State& st, const std::string& event);
void button_Clean_PathUp_command_bind(State& st, const std::string& event);
void button_Clean_PathUp_command(State& st);
void button_Clean_Relative_be_Master_click(State& st);

// Related folders.
void treeview_Clean_RelativePath_Filter(State& st);
void treeview_Clean_RelativePath_Fill(State& st, const std::vector<RelatedEntry>& entries);
void treeview_Clean_Relative_DO_Clean(State& st);
void treeview_Relative_Selected(State& st, const std::string& event);

// Duplicate file list and quick selection.
void treeview_Clean_File_filter(State& st);
void treeview_Clean_FileList_generator(State& st, const std::vector<FileRow>& rows);
void treeview_Clean_File_Fill(State& st, const std::vector<CleanFile>& entries);
void treeview_Clean_File_DO_Clean(State& st);
// The full paths of the given rows of the duplicate file list, in their order.
std::vector<std::string> treeview_Clean_File_paths(State& st, const std::vector<std::string>& items);
void tv_Clean_File_Selector(State& st, const std::string& mode);

// Delete and archive.
std::vector<std::string> Fn_Clean_File_GetSelected(State& st);
void Fn_Clean_File_Process(State& st, const std::string& processtype);
void Fn_Clean_File_Remove(State& st);
void Fn_Clean_File_Move(State& st);

// Opening folders.
void Fn_OpenFolder(const std::string& path);
void button_Clean_Master_OpenDir_click(State& st);
void button_Clean_Relative_OpenDir_click(State& st);

void register_review_commands(State& st);

}  // namespace ui
