// Related folders of the master folder.
//
// A computation reports progress through the status line, which lets pending
// events run; a click can so start another computation (or clear the list)
// inside it. Only the newest computation fills the list: an outer one that
// finds itself superseded drops its result.
#include <string>
#include <vector>

#include "ui/tab_clean.h"
#include "catalog/catalog.h"
#include "catalog/format.h"
#include "catalog/settings.h"
#include "ui/statuslog.h"
#include "ui/review_tab.h"
#include "tk/tk.h"

namespace ui {

using namespace review;

void treeview_Clean_Relative_DO_Clean(State& st) {
  ++st.review.related_generation;
  st.review.related_rows.delete_all(treeview_Clean_RelativePath);
}

void treeview_Clean_RelativePath_Fill(State& st, const std::vector<RelatedEntry>& entries) {
  label_Clean_RelativePath_Count_Value.set(catalog::Fn_FormatComma(static_cast<int64_t>(entries.size())) + " 项");
  for (const RelatedEntry& e : entries)
    st.review.related_rows.insert(treeview_Clean_RelativePath,
                           {catalog::Fn_FormatSize(e.own_size), catalog::Fn_FormatSize(e.shared_bytes), e.share,
                            catalog::Fn_FormatComma(e.shared_count), catalog::legible(e.folder)},
                           e.folder);
}

void treeview_Clean_RelativePath_Filter(State& st) {
  if (st.review.treeview_Master_Selected_Path == st.review.treeview_Master_Selected_Path_Pre) return;
  treeview_Clean_Relative_DO_Clean(st);
  const std::string master = st.review.treeview_Master_Selected_Path;
  st.review.treeview_Master_Selected_Path_Pre = master;
  tk::set_state(button_Clean_Relative_OpenDir, "disabled");
  tk::set_state(button_Clean_Relative_be_Master, "disabled");
  const int run = st.review.last_computation = ++st.review.related_generation;
  // When only a clearing overtook this run, nothing will fill the list for
  // this master: forget it, so the next choice of it computes again.
  auto superseded = [run, &master, &st] {
    if (run == st.review.related_generation) return false;
    if (st.review.last_computation == run && st.review.treeview_Master_Selected_Path_Pre == master) st.review.treeview_Master_Selected_Path_Pre.clear();
    return true;
  };

  std::vector<std::string> candidates = related_candidates(st.catalog.conn, master, st.settings.filesize_min);
  const int64_t n = static_cast<int64_t>(candidates.size());
  const std::string progress = "共有 " + catalog::Fn_FormatComma(n) + " 个疑似相关目录，正在统计。";
  ui::Fn_Status_Update(progress);
  if (superseded()) return;
  std::vector<RelatedEntry> entries;
  int64_t k = 0;
  for (const std::string& folder : candidates) {
    ++k;
    auto [count, bytes] = related_shared(st.catalog.conn, folder, master, st.settings.filesize_min);
    if (count > 0) {
      int64_t own = own_size(st.catalog.conn, folder);
      entries.push_back({bytes, count, share_text(bytes, own), folder, own});
    }
    if (k % 100 == 0 || k == n) {
      ui::Fn_Status_Update(progress + " 已统计 " + catalog::Fn_FormatComma(k) + " 个目录，已完成" +
                                std::to_string(percent_of(k, n)) + "%");
      if (superseded()) return;
    }
  }
  ui::Fn_Status_Update(progress + " 已完成统计。");
  if (superseded()) return;
  sort_related(entries);
  treeview_Clean_RelativePath_Fill(st, entries);
}

void treeview_Relative_Selected(State& st, const std::string&) {
  for (const std::string& folder : st.review.related_rows.values_of(tk::tv_selection(treeview_Clean_RelativePath)))
    st.review.treeview_Relative_Selected_Path = folder;
  tk::set_state(button_Clean_Relative_OpenDir, "normal");
  tk::set_state(button_Clean_Relative_be_Master, "normal");
  treeview_Clean_File_filter(st);
}

}  // namespace ui
