// Duplicate review and cleanup: the master folder tree, the related folders,
// the duplicate file list with its quick selection, delete and archive, and
// opening folders in the file manager. Widgets are in ui/tab_clean.h; the
// decisions behind them, as plain functions, in review/logic.h.
#pragma once

#include <string>
#include <vector>

#include "review/logic.h"

namespace ui {

using review::CleanFile;
using review::FileRow;
using review::RelatedEntry;


// Master folder tree and navigation.
void treeview_clean_MasterPath_reload(const std::string& level);
void treeview_clean_MasterPath_GoHome();
void treeview_Clean_Master_DO_Clean();
void treeview_Clean_Master_Selected(const std::string& event);
// After delete or archive has refilled the tree: the refill selects the
// master's row again, and its selection event brings both dependent lists up
// to date. With no such row (the master is the level itself, or its row has
// left the level) no event comes and the related-folder list would go on
// showing folders related to what was just removed; this does what the event
// would.
void treeview_Clean_Master_follow_refill();
void treeview_Master_Double1(const std::string& event);
void button_Clean_PathUp_command_bind(const std::string& event);
void button_Clean_PathUp_command();
void button_Clean_Relative_be_Master_click();

// Related folders.
void treeview_Clean_RelativePath_Filter();
void treeview_Clean_RelativePath_Fill(const std::vector<RelatedEntry>& entries);
void treeview_Clean_Relative_DO_Clean();
void treeview_Relative_Selected(const std::string& event);

// Duplicate file list and quick selection.
void treeview_Clean_File_filter();
void treeview_Clean_FileList_generator(const std::vector<FileRow>& rows);
void treeview_Clean_File_Fill(const std::vector<CleanFile>& entries);
void treeview_Clean_File_DO_Clean();
// The full paths of the given rows of the duplicate file list, in their order.
std::vector<std::string> treeview_Clean_File_paths(const std::vector<std::string>& items);
void tv_Clean_File_Selector(const std::string& mode);

// Delete and archive.
std::vector<std::string> Fn_Clean_File_GetSelected();
void Fn_Clean_File_Process(const std::string& processtype);
void Fn_Clean_File_Remove();
void Fn_Clean_File_Move();

// Opening folders.
void Fn_OpenFolder(const std::string& path);
void button_Clean_Master_OpenDir_click();
void button_Clean_Relative_OpenDir_click();

void register_review_commands();

}  // namespace ui
