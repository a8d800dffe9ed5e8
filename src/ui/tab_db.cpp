// Scan tab: header row with the scan buttons and the marked-folder list.
#include "ui/tab_db.h"
#include "ui/layout.h"

#include <algorithm>

#include "ui/tab_main.h"
#include "ui/tabs.h"
#include "ui/scan_run.h"

namespace ui {

namespace {

using layout::count_label;
using layout::label;
using layout::place;

// The header buttons stand 70 pixels apart: little inner spacing leaves their
// captions room.
const char* const kHeaderButton = "Header.TButton";

// Creates one header button and places it at x on the common button row. The caption is bound by
// variable name, not copied, so a later set() on the variable changes each button that was given
// it.
void button(const std::string& w, int width, const tk::Var& caption, const std::string& state,
            const std::string& command, int x) {
  tk::call({"ttk::button", w, "-style", kHeaderButton, "-width", width, "-textvariable", caption.name(), "-state",
            state, "-command", command});
  place(w, x, Mark_Label_y + label_y_button);
}

}  // namespace

// Builds the header from left to right around x0, then the list, and only then trims both to the
// space there is. The trimming measures finished widgets, so it has to stay behind their creation.
void build_db_tab() {
  const int x0 = Ww_DBTab_Button_ScanAll_x;
  const int button_y = Mark_Label_y + label_y_button;

  // The padding is a list of two numbers, one pixel at the sides and one above and below. It
  // belongs to the style, so it affects just the buttons created with kHeaderButton.
  tk::call({"ttk::style", "configure", kHeaderButton, "-padding", tk::Word{tk::Word(1), tk::Word(1)}});
  label(label_DB, "已标记目录：", Font_Label_Size, 10, Mark_Label_y);
  label_Mark_CountVar.set("0 项");
  count_label(label_Mark_Count, label_Mark_CountVar, 10 + Ww_After5Count_x, Mark_Label_y + label_y_number);

  // Each of these two captions serves two buttons, one in the duplicate group and one in the
  // empty-folder group. Setting either variable therefore relabels both groups at once.
  ui::Button_DB_Scan_Var.set("扫描所选");
  ui::Button_DB_ScanAll_Var.set("扫描全部");

  label(label_Scan, "重复文件扫描：", 10, x0 - 410, Mark_Label_y);
  button(Button_DB_ScanAll, Ww_DBTab_Button_ScanAll_width, ui::Button_DB_ScanAll_Var, "normal", "Fn_tv_DB_Scanall",
         x0 - 320);
  // Starts disabled because the list is still empty here and no folder can be selected.
  button(Button_DB_Scan, Ww_DBTab_Button_Scan_width, ui::Button_DB_Scan_Var, "disabled", "Fn_Btn_Scan",
         x0 + Ww_DBTab_Button_Scan_x - 320);
  label(label_EmptyDir, "空目录扫描：", 10, x0 - 120, Mark_Label_y);
  button(Button_ED_ScanAll, Ww_DBTab_Button_ScanAll_width, ui::Button_DB_ScanAll_Var, "normal", "Fn_Btn_ED_Scanall",
         x0 - 40);
  button(Button_ED_Scan, Ww_DBTab_Button_Scan_width, ui::Button_DB_Scan_Var, "disabled", "Fn_Btn_ED_Scan",
         x0 + Ww_DBTab_Button_Scan_x - 40);
  // Has a fixed caption instead of a text variable, so it is created directly and not through
  // button().
  tk::call({"ttk::button", Button_DB_StopScan, "-style", kHeaderButton, "-width", Ww_DBTab_Button_ScanAll_width, "-text", "停止扫描", "-state",
            "disabled", "-command", "Fn_Button_ScanStop"});
  place(Button_DB_StopScan, x0 + Ww_DBTab_Button_StopScan_x, button_y);
  tk::call({"ttk::button", Button_DB_Cancel, "-style", kHeaderButton, "-width", Ww_DBTab_Button_ScanAll_width, "-text", "取消所选", "-state",
            "disabled", "-command", "Button_CancelMark_Click"});
  place(Button_DB_Cancel, x0 + Ww_DBTab_Button_Cancel_x, button_y);

  // The column widths add up to 940. The triangle is plain text within the caption of the fourth
  // column, and "extended" lets the user select several folders.
  tk::make_list(frame_DB_Mark, tv_DB,
                {{"目录容量", 75, "e"},
                 {"文件数量", 75, "e"},
                 {"已生成校验码", 95, "e"},
                 {"▼重复容量", 80, "e"},
                 {"重复项", 60, "e"},
                 {"文件重复率", 80, "e"},
                 {"目录数量", 75, "e"},
                 {"目录", 400, "w"}},
                Ww_DBTab_Treeview_height, "extended");
  place(frame_DB_Mark, 10, Mark_Label_y + label_y_tv);
  // Takes the same y as the place call above; with another value the rows would be cut for the
  // wrong position.
  fit::list_rows(frame_DB_Mark, tv_DB, Mark_Label_y + label_y_tv);
  // Neighbouring buttons stand 70 pixels apart; each keeps clear of the next.
  const std::pair<const std::string*, int> row[] = {{&Button_DB_ScanAll, x0 - 320},
                                                    {&Button_DB_Scan, x0 + Ww_DBTab_Button_Scan_x - 320},
                                                    {&Button_ED_ScanAll, x0 - 40},
                                                    {&Button_ED_Scan, x0 + Ww_DBTab_Button_Scan_x - 40},
                                                    {&Button_DB_StopScan, x0 + Ww_DBTab_Button_StopScan_x},
                                                    {&Button_DB_Cancel, x0 + Ww_DBTab_Button_Cancel_x}};
  // The right limit is one pixel short of the next button or of the window width, whichever comes
  // first. With a width of 1000, x = 500 gives 569 and x = 950 gives 999.
  for (auto [w, x] : row) fit::width(*w, x, std::min(x + 70, width) - 1);
  tk::call({"bind", tv_DB, "<<TreeviewSelect>>", "Fn_tv_DB_Selected nothing"});
}

}  // namespace ui
