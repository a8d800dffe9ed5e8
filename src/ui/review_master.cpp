// Master folder tree: refill of one level, the refresh entry, and the
// handlers that move between levels.
//
// A refill lets pending events run at each status update, so another refill
// (a click on "回主列表", say) can start inside it. The newer one wins: the
// outer refill notices it was superseded and stops before it touches the tree
// again.
#include <string>
#include <vector>

#include "ui/window.h"
#include "ui/tab_clean.h"
#include "ui/browse.h"
#include "catalog/catalog.h"
#include "catalog/format.h"
#include "catalog/settings.h"
#include "catalog/stats.h"
#include "ui/statuslog.h"
#include "platform/platform.h"
#include "ui/review_tab.h"
#include "tk/tk.h"

namespace ui {

using namespace review;

namespace {

// The text shown for the top level and also the value Clean_CurrentPath_value holds there. The
// master path uses "main" for the same level, and the reload accepts either.
const std::string kMainList = "主列表";

// A disabled text widget ignores insert and delete, so it is enabled for the change and then
// locked again.
void show_level_text(const std::string& text) {
  tk::set_state(text_Clean_CurrentPath, "normal");
  tk::call({text_Clean_CurrentPath, "delete", "1.0", "end"});
  tk::call({text_Clean_CurrentPath, "insert", "1.0", catalog::legible(text)});
  tk::set_state(text_Clean_CurrentPath, "disabled");
}

// The folder a row of the tree stands for.
std::string row_folder(State& st, const std::string& name) {
  // Rows of the main list carry whole paths; lower rows carry only a name. With level "/data/" and
  // name "a", the folder is "/data/a/", so a level must end with the separator.
  if (st.review.Clean_CurrentPath_value == kMainList) return name;
  return st.review.Clean_CurrentPath_value + name + platform::OS_PATHSPLITE;
}

// Only the first selected row counts. found tells an empty selection apart from a row whose name
// is not recorded, which resolves like an empty name.
std::string selected_row_folder(State& st, bool& found) {
  auto sel = tk::tv_selection(treeview_Clean_MasterPath);
  found = !sel.empty();
  if (!found) return {};
  const std::string* name = st.review.master_rows.find(sel.front());
  return row_folder(st, name ? *name : std::string());
}

bool is_marked_folder(State& st, const std::string& path) {
  catalog::Stmt q = st.catalog.conn.prepare("select pathname from target_path where pathname = ? ;");
  q.bind(1, path);
  return q.step();
}

}  // namespace

void treeview_Clean_Master_DO_Clean(State& st) { st.review.master_rows.delete_all(treeview_Clean_MasterPath); }

// The level's text, value and buttons are set before the first status update, so a handler that
// runs there already sees the new level. Statistics are collected into records and sorted before
// the first row is inserted.
void treeview_clean_MasterPath_reload(State& st, const std::string& level_arg) {
  // Each refill takes a new number; superseded() turns true as soon as a nested refill has taken a
  // later one.
  const int run = ++st.review.reload_generation;
  auto superseded = [run, &st] { return run != st.review.reload_generation; };
  treeview_Clean_Master_DO_Clean(st);
  // A copy is needed: callers pass references to fields of st.review, which this function or a
  // nested handler may change.
  const std::string level = level_arg == kMainList ? "main" : level_arg;

  struct Row {
    std::string folder;
    std::string name;
  };
  std::vector<Row> rows;
  if (level == "main") {
    for (const std::string& p : ui::marked_folders(st.catalog.conn)) rows.push_back({p, p});
    show_level_text(kMainList);
    st.review.Clean_CurrentPath_value = kMainList;
    tk::set_state(button_Clean_Master_Home, "disabled");
    tk::set_state(button_Clean_Master_OpenDir, "disabled");
    tk::set_state(button_Clean_PathUp, "disabled");
  } else {
    tk::set_state(button_Clean_Master_OpenDir, "disabled");
    tk::set_state(button_Clean_PathUp, "normal");
    for (auto& c : master_level_children(st.catalog.conn, level, st.settings.filesize_min))
      rows.push_back({c.folder, c.name});
    show_level_text(level);
    st.review.Clean_CurrentPath_value = level;
    tk::set_state(button_Clean_Master_Home, "normal");
  }

  ui::Fn_Status_Update(st.run.status_msg);
  if (superseded()) return;
  label_Clean_Master_Path_Count.set(catalog::Fn_FormatComma(static_cast<int64_t>(rows.size())) + " 项");

  std::vector<MasterRecord> records;
  records.reserve(rows.size());
  int64_t counter = 0;
  const int64_t total = static_cast<int64_t>(rows.size());
  for (const Row& r : rows) {
    catalog::PathStat n = catalog::Fn_Path_Statist(st.catalog, st.settings, r.folder);
    records.push_back({n.dup_size.value_or(0), n.dup_count, n.subdir_count, n.filesize_sum.value_or(0), r.name});
    ++counter;
    // With 2,500 rows, progress is reported after 1,000 and 2,000; the final text follows the
    // loop.
    if (counter % 1000 == 0) {
      // Commit first: the status update lets other handlers run.
      st.catalog.conn.commit();
      ui::Fn_Status_Update(st.run.status_msg + " - 已统计 " + catalog::Fn_FormatComma(counter) + "个，完成率" +
                                std::to_string(percent_of(counter, total)) + "%");
      if (superseded()) return;
    }
  }
  sort_master_records(records);
  // The raw name is stored as the row's value beside its legible form, because row_folder must
  // rebuild the real path from it.
  for (const MasterRecord& m : records)
    st.review.master_rows.insert(treeview_Clean_MasterPath,
                        {catalog::Fn_FormatSize(m.bytes), catalog::Fn_FormatSize(m.dup_bytes),
                         catalog::Fn_FormatComma(m.dups), catalog::Fn_FormatComma(m.subdirs), catalog::legible(m.name)},
                        m.name);
  st.catalog.conn.commit();
  ui::Fn_Status_Update(st.run.status_msg + " - 已统计 " + catalog::Fn_FormatComma(counter) + "个，已完成。");
  if (superseded()) return;

  // No folder is chosen on the main list, so both dependent lists are emptied. Clearing the
  // related list also advances its generation, which makes a computation still running there drop
  // its result.
  if (level == "main") {
    label_Clean_RelativePath_Count_Value.set("0 项");
    label_Clean_File_CountVar.set("0 项");
    treeview_Clean_File_DO_Clean(st);
    treeview_Clean_Relative_DO_Clean(st);
  } else {
    treeview_Clean_File_filter(st);
    treeview_Clean_RelativePath_Filter(st);
    if (superseded()) return;
  }

  // Select the master folder's row again; its <<TreeviewSelect>> runs at the next update.
  if (st.review.treeview_Master_Selected_Path.empty()) return;
  for (const std::string& item : tk::tv_children(treeview_Clean_MasterPath)) {
    const std::string* name = st.review.master_rows.find(item);
    if (name && row_folder(st, *name) == st.review.treeview_Master_Selected_Path) {
      tk::call({treeview_Clean_MasterPath, "selection", "set", item});
      break;
    }
  }
}

// The master becomes "main", which matches no row, so the refill selects nothing. Clearing the
// previous master makes the next chosen folder count as a change, even if it is the same one as
// before.
void treeview_clean_MasterPath_GoHome(State& st) {
  st.review.treeview_Master_Selected_Path_Pre.clear();
  st.review.treeview_Relative_Selected_Path.clear();
  st.review.treeview_Master_Selected_Path = "main";
  treeview_clean_MasterPath_reload(st, st.review.treeview_Master_Selected_Path);
}

// Compares the master with the one the related list was last computed for. If they differ, both
// lists are refilled. If they are equal, the related list is kept, and only a selection in it is
// dropped, with the file list then going back to the master's own rows.
void treeview_Clean_Master_Selected(State& st, const std::string&) {
  bool found = false;
  std::string folder = selected_row_folder(st, found);
  // A refill that deletes the selected row raises this event with no row
  // left; the refill has switched the button off, and it stays off: the
  // master may then be "main", which names no folder.
  if (found) tk::set_state(button_Clean_Master_OpenDir, "normal");
  st.review.treeview_Relative_Selected_Path.clear();
  bool reload_file = false;
  bool reload_relative = false;
  // Without a selected row the old master stays, which lets treeview_Clean_Master_follow_refill
  // use this handler for a master that has no row.
  if (found) st.review.treeview_Master_Selected_Path = folder;
  if (st.review.treeview_Master_Selected_Path != st.review.treeview_Master_Selected_Path_Pre) {
    reload_file = reload_relative = true;
  } else {
    auto related = tk::tv_selection(treeview_Clean_RelativePath);
    if (!related.empty()) {
      tk::call({treeview_Clean_RelativePath, "selection", "remove", tk::Word(related)});
      reload_file = true;
    }
  }
  // The files come first because the related computation can be long and lets events run in
  // between.
  if (reload_file) {
    label_Clean_File_CountVar.set("0 项");
    treeview_Clean_File_filter(st);
  }
  if (reload_relative) {
    label_Clean_RelativePath_Count_Value.set("0 项");
    treeview_Clean_RelativePath_Filter(st);
  }
}

void treeview_Clean_Master_follow_refill(State& st) {
  if (st.review.Clean_CurrentPath_value == kMainList) return;  // the main list has emptied both lists itself
  if (!tk::tv_selection(treeview_Clean_MasterPath).empty()) return;  // its selection event follows
  // The cleanup run clears the previous master before calling this, so the handler sees a change
  // and recomputes both lists.
  treeview_Clean_Master_Selected(st, "nothing");
}

// The previous master is deliberately not reset here: if the related folders of this row are
// already computed, the filter inside the reload finds the same master and keeps them.
void treeview_Master_Double1(State& st, const std::string&) {
  bool found = false;
  std::string folder = selected_row_folder(st, found);
  if (!found) return;
  st.review.treeview_Master_Selected_Path = folder;
  tk::set_state(button_Clean_Master_OpenDir, "disabled");
  tk::set_state(button_Clean_Relative_OpenDir, "disabled");
  tk::set_state(button_Clean_Relative_be_Master, "disabled");
  tk::set_state(button_Clean_Master_Home, "normal");
  tk::set_state(button_Clean_PathUp, "normal");
  treeview_clean_MasterPath_reload(st, st.review.treeview_Master_Selected_Path);
}

void button_Clean_PathUp_command_bind(State& st, const std::string&) { button_Clean_PathUp_command(st); }

void button_Clean_PathUp_command(State& st) {
  if (st.review.Clean_CurrentPath_value == kMainList || st.review.Clean_CurrentPath_value.empty()) return;
  st.review.treeview_Master_Selected_Path_Pre.clear();
  // A marked folder is a top entry, so going up from it leads to the main list even though it has
  // a parent on disk. Only other folders go to parent_level.
  std::string level = is_marked_folder(st, st.review.Clean_CurrentPath_value) ? "main" : parent_level(st.review.Clean_CurrentPath_value);
  st.review.treeview_Master_Selected_Path = level;
  st.review.treeview_Relative_Selected_Path.clear();
  treeview_clean_MasterPath_reload(st, level);
}

// Opens the related folder as the new level and makes it the master. Its path must be copied
// before it is cleared; the empty related path then makes the file list show the new master alone.
void button_Clean_Relative_be_Master_click(State& st) {
  if (st.review.treeview_Relative_Selected_Path.empty()) {
    tk::set_state(button_Clean_Relative_be_Master, "disabled");
    return;
  }
  st.review.treeview_Master_Selected_Path = st.review.treeview_Relative_Selected_Path;
  st.review.treeview_Relative_Selected_Path.clear();
  treeview_clean_MasterPath_reload(st, st.review.treeview_Master_Selected_Path);
}

}  // namespace ui
