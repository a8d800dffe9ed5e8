// Duplicate file list and the quick-selection rules.
#include <set>
#include <string>
#include <vector>

#include "ui/tab_clean.h"
#include "catalog/catalog.h"
#include "catalog/format.h"
#include "catalog/settings.h"
#include "ui/review_tab.h"
#include "tk/tk.h"

namespace ui {

using namespace review;

// Only the rows go: the count label and the entries recorded for quick selection stay as they
// were, and callers reset the label themselves.
void treeview_Clean_File_DO_Clean(State& st) { st.review.file_rows.delete_all(treeview_Clean_File); }

// Returns the stored paths, not the displayed column, which went through legible() and may not
// name the file on disk.
std::vector<std::string> treeview_Clean_File_paths(State& st, const std::vector<std::string>& items) {
  return st.review.file_rows.values_of(items);
}

// With no master chosen, the list stays untouched. Otherwise the related path decides the query:
// empty lists the master's rows alone, set lists the rows for the pair.
void treeview_Clean_File_filter(State& st) {
  if (st.review.treeview_Master_Selected_Path.empty()) return;
  treeview_Clean_File_DO_Clean(st);
  std::vector<FileRow> rows =
      st.review.treeview_Relative_Selected_Path.empty()
          ? master_only_rows(st.catalog.conn, st.review.treeview_Master_Selected_Path, st.settings.filesize_min)
          : master_relative_rows(st.catalog.conn, st.review.treeview_Master_Selected_Path, st.review.treeview_Relative_Selected_Path,
                                 st.settings.filesize_min);
  st.review.treeview_Clean_File_list = rows;
  label_Clean_File_CountVar.set(catalog::Fn_FormatComma(static_cast<int64_t>(rows.size())) + " 项");
  treeview_Clean_FileList_generator(st, rows);
}

void treeview_Clean_FileList_generator(State& st, const std::vector<FileRow>& rows) {
  treeview_Clean_File_Fill(st, group_rows(rows, st.review.treeview_Master_Selected_Path, st.review.treeview_Relative_Selected_Path));
}

// The entries are recorded for tv_Clean_File_Selector, and the database row id becomes the item
// id: row 42 is item "42". The selector relies on this to turn selected items back into numbers.
void treeview_Clean_File_Fill(State& st, const std::vector<CleanFile>& entries) {
  st.review.treeview_Clean_File_List_for_Selection = entries;
  for (const CleanFile& e : entries)
    st.review.file_rows.insert(treeview_Clean_File, {e.label, catalog::legible(e.path)}, e.path, std::to_string(e.row_id));
}

void tv_Clean_File_Selector(State& st, const std::string& mode_name) {
  auto mode = mode_from_name(mode_name);
  if (!mode) return;
  // After the main list emptied the list without a new fill, the recorded
  // rows name items that are gone: those are passed over.
  const tk::RowKeys& present = st.review.file_rows;
  std::set<int64_t> selected;
  for (const std::string& item : tk::tv_selection(treeview_Clean_File)) selected.insert(std::stoll(item));
  std::vector<std::string> ids;
  for (int64_t id : apply_rule(*mode, st.review.treeview_Clean_File_List_for_Selection, selected)) {
    std::string s = std::to_string(id);
    if (present.find(s)) ids.push_back(s);
  }
  // "selection set" replaces the whole selection, so an empty id list clears it.
  tk::call({treeview_Clean_File, "selection", "set", tk::Word(ids)});
}

}  // namespace ui
