// Folder-selection tab: drive row, path box, folder list and folder-content list.
#include "ui/tab_main.h"
#include "ui/layout.h"

#include <algorithm>

#include "ui/tabs.h"
#include "ui/browse.h"

namespace ui {

namespace {

using layout::place;
using layout::label;
using layout::count_label;

}  // namespace

namespace fit {

// Lowers the row count of a list until its frame, placed at frame_y, ends above the notebook's
// lower edge. It only shrinks: a list that already fits keeps its rows.
void list_rows(const std::string& frame, const std::string& tv, int frame_y) {
  // Tk works out requested sizes when idle, so without this the reqheight below could still be
  // that of an unfinished layout.
  tk::call({"update", "idletasks"});
  const int bottom = ww_Notebook_height - 2;
  int rows = static_cast<int>(tk::call_int({tv, "cget", "-height"}));
  int row_h = static_cast<int>(tk::call_int({"ttk::style", "lookup", "Treeview", "-rowheight"}));
  // Without a usable row height there is nothing to divide by, and the list stays as it is.
  if (row_h <= 0) return;
  int over = frame_y + static_cast<int>(tk::call_int({"winfo", "reqheight", frame})) - bottom;
  if (over <= 0) return;
  // Rounds up, so that a partly overflowing row goes as well: 25 pixels over at 20 pixels a row
  // gives (25 + 19) / 20 = 2 rows less. At least one row remains.
  rows = std::max(1, rows - (over + row_h - 1) / row_h);
  tk::call({tv, "configure", "-height", rows});
}

// Narrows a widget until its right edge is at or before the given limit. Its -width counts
// characters while the limit is in pixels, so it takes off one character at a time and measures
// again.
void width(const std::string& widget, int x, int right) {
  tk::call({"update", "idletasks"});
  int w = static_cast<int>(tk::call_int({widget, "cget", "-width"}));
  // Stops at a width of 1 even if the widget still reaches past the limit.
  while (w > 1 && x + tk::call_int({"winfo", "reqwidth", widget}) > right) {
    tk::call({widget, "configure", "-width", --w});
    tk::call({"update", "idletasks"});
  }
}

// Caps the height in pixels through the placer, because the -height of a text widget counts whole
// lines. Call it after the widget has been placed: x and y are then kept. With y = 35 and bottom =
// 60, a taller widget is cut to 25 pixels.
void height(const std::string& widget, int y, int bottom) {
  tk::call({"update", "idletasks"});
  if (y + tk::call_int({"winfo", "reqheight", widget}) > bottom) tk::call({"place", "configure", widget, "-height", bottom - y});
}

}  // namespace fit

// The number is an index, not a drive letter: index 0 gives ".radiobutton_Disk0" under MainTab.
std::string drive_button(std::size_t index) { return MainTab + ".radiobutton_Disk" + std::to_string(index); }

// Both lists share list_y, so they start on one line, and the same y is handed to fit::list_rows
// below.
void build_main_tab(State& st) {
  const int list_y = label_y_Main_Content + label_y_tv;

  tk::make_list(frame_MainTab_Path, wg_tv_Main_Path, {{"名称", 215, "w"}}, Ww_MainTab_Treeview_height, "browse");
  place(frame_MainTab_Path, 10, list_y);
  tk::call({"bind", wg_tv_Main_Path, "<<TreeviewSelect>>", "Fn_wg_tv_Main_Path_Selected nothing"});
  tk::call({"bind", wg_tv_Main_Path, "<Double-1>", "Fn_wg_tv_Main_Path_Double1 nothing"});

  // The list is new and has no selection, so a value remembered from before must not survive.
  st.browser.tv_Content_Selected_Value.clear();
  label(label_Disk, "存储盘符：", 12, 10, 10);
  label(label_Path, "当前目录：", 12, 10, Ww_MainTab_label_y);
  // A disabled text widget ignores insert and delete, also from code; it has to be set to normal
  // around each change of the path.
  tk::call({"text", text_Path, "-font", tk::font(Font_Label, 11), "-state", "disabled", "-width",
            Ww_MainTab_Text_width, "-height", 2, "-highlightthickness", 0});
  place(text_Path, Ww_MainTab_Text_x, Ww_MainTab_label_y);
  fit::width(text_Path, Ww_MainTab_Text_x, width - 6);
  // The limit is the y of the button row below, where Button_PathUp stands, so the two-line box
  // cannot cover it.
  fit::height(text_Path, Ww_MainTab_label_y, label_y_Main_Content + label_y_button);
  label(label_Dir, "目录：", 12, 10, label_y_Main_Content);

  labelDirCountVar.set("0 项");
  count_label(label_DirCount, labelDirCountVar, 10 + Ww_After2Count_x, label_y_Main_Content + label_y_number);
  tk::call({"ttk::button", Button_PathUp, "-text", "↑..", "-width", 4, "-command", "Button_PathUp_command"});
  place(Button_PathUp, label_x_Main_path + Ww_MainTab_PathUp_x, label_y_Main_Content + label_y_button);

  labelContentCountVar.set("0 项");
  label(label_Content, "目录内容：", 12, label_x_Main_Content, label_y_Main_Content);
  label(label_Content_Atten, "*目录较多时(>1000)，统计信息需要一些时间，请稍候*", 12,
        label_x_Main_Content + Ww_MainTab_Atten_x_add, label_y_Main_Content);
  count_label(label_ContentCount, labelContentCountVar, label_x_Main_Content + Ww_After4Count_x,
              label_y_Main_Content + label_y_number);
  tk::call({"ttk::button", Button_Content_Mark, "-text", "设为分析目录", "-state", "disabled", "-command",
            "Button_ContentMark_Click"});
  place(Button_Content_Mark, label_x_Main_Content + Ww_MainTab_Mark_x, label_y_Main_Content + label_y_button);

  // The columns after the first take 514 pixels together; the name column's width comes on top.
  // "browse" allows one selected row at a time.
  tk::make_list(frame_MainTab_Content, tv_Content,
                {{"名称", Ww_MainTab_ContentC1_width, "w"},
                 {"类型", 35, "center"},
                 {"分析", 35, "center"},
                 {"占用容量", 76, "e"},
                 {"文件数量", 76, "e"},
                 {"非空目录数", 76, "e"},
                 {"子目录数量", 76, "e"},
                 {"重复数量", 70, "e"},
                 {"重复容量", 70, "e"}},
                Ww_MainTab_Treeview_height, "browse");
  place(frame_MainTab_Content, label_x_Main_Content, list_y);
  fit::list_rows(frame_MainTab_Path, wg_tv_Main_Path, list_y);
  fit::list_rows(frame_MainTab_Content, tv_Content, list_y);
  tk::call({"bind", tv_Content, "<<TreeviewSelect>>", "tv_Content_Selected nothing"});
  tk::call({"bind", tv_Content, "<Double-1>", "tv_Content_Double1 nothing"});

  // Created empty: no drive is chosen at start. (Left unset, it would draw
  // every drive button half-chosen.)
  radiobuttonDiskVar.set("");
  // Runs after the variable has been emptied, so the buttons start with a value to compare
  // against.
  ui::radiobutton_disk_add(st.program.list_disk);
}

}  // namespace ui
