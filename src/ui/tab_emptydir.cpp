/*
 * Builds the empty-folder tab: a count label, a row of command buttons and a two-column list below
 * them. It also resets the counter and the selection kept in State, so that they agree with the
 * empty list. The widgets only name their handler commands, which run later, when the user presses
 * a button or changes the selection.
 */
#include "ui/tab_emptydir.h"
#include "ui/layout.h"

#include "ui/tabs.h"
#include "catalog/format.h"
#include "ui/emptydir_tab.h"

namespace ui {

void build_emptydir_tab(State& st) {
  using namespace emptydirs;
  using layout::place;
  layout::label(label_ED, "目录数量：", Font_Label_Size, 10, ED_Label_y);
  label_ED_CountVar.set(catalog::Fn_FormatComma(int64_t{0}) + " 项");
  layout::count_label(label_ED_Count, label_ED_CountVar, 10 + Ww_After4Count_x, ED_Label_y + label_y_number);
  // Counter and selection are cleared together with the label text, otherwise they would describe
  // rows that the new list does not have.
  st.empty_dirs.int_global_ED_counter = 0;
  st.empty_dirs.lst_EDSelected = {};

  const int button_y = Mark_Label_y + label_y_button;
  tk::call({"ttk::button", Btn_ED_OpenDir, "-text", "文件管理打开所选", "-state", "disabled", "-command",
            "Fn_Btn_ED_OpenDir"});
  place(Btn_ED_OpenDir, 625, button_y);
  // Enabled from the start, like the toggle button; the buttons for opening, deselecting and
  // deleting start disabled, as nothing is selected yet.
  tk::call({"ttk::button", Btn_ED_SelectAll, "-width", Ww_CleanTab_Button_2_width, "-text", "全选", "-state", "normal",
            "-command", "Fn_ED_Select_All"});
  place(Btn_ED_SelectAll, 745, button_y);
  tk::call({"ttk::button", Btn_ED_SelectToggle, "-width", Ww_CleanTab_Button_2_width, "-text", "反选", "-state",
            "normal", "-command", "Fn_ED_Select_Toggle"});
  place(Btn_ED_SelectToggle, 795, button_y);
  tk::call({"ttk::button", Btn_ED_SelectNone, "-width", Ww_CleanTab_Button_2_width, "-text", "不选", "-state",
            "disabled", "-command", "Fn_ED_Select_None"});
  place(Btn_ED_SelectNone, 845, button_y);
  tk::call({"ttk::button", Btn_ED_Delete, "-width", Ww_DBTab_Button_ScanAll_width, "-text", "删除所选", "-state",
            "disabled", "-command", "Fn_ED_RMDir"});
  place(Btn_ED_Delete, 905, button_y);

  // The widths add up to 940, as in the scan tab's list. The row count is used as given, without a
  // pass through fit::list_rows.
  tk::make_list(frame_ED, tv_ED, {{"目录修改时间", 140, "center"}, {"目录", 800, "w"}}, Ww_LogTab_height, "extended");
  tk::call({frame_ED, "configure", "-height", 50, "-borderwidth", 0});
  place(frame_ED, 10, ED_Label_y + label_y_tv);
  tk::call({"bind", tv_ED, "<<TreeviewSelect>>", "Fn_tv_ED_Selected nothing"});
}

}  // namespace ui
