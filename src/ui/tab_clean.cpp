// Layout of the duplicate-review tab; the behaviour is in src/review/.
#include "ui/tab_clean.h"

#include "ui/window.h"
#include "ui/tab_main.h"
#include "ui/tabs.h"
#include "ui/layout.h"
#include "tk/tk.h"

namespace ui {

namespace {

using layout::place;
using layout::label;
using layout::count_label;

// A width of 0 leaves the option out and the button takes its natural size; a positive width
// counts characters. A button built with enabled false ignores clicks until other code sets its
// state.
void button(const std::string& w, const std::string& text, const std::string& command, bool enabled, int width = 0) {
  tk::Words words{"ttk::button", w, "-text", text, "-command", command};
  if (width > 0) {
    words.push_back("-width");
    words.push_back(width);
  }
  if (!enabled) {
    words.push_back("-state");
    words.push_back("disabled");
  }
  tk::call(words);
}

// The lists of this tab keep the scroll bar names the layout gives them.
void list_in_frame(const std::string& frame, int fw, int fh, int x, int y, const std::string& tv,
                   const std::string& vsb, const std::string& hsb, const std::vector<tk::Column>& cols,
                   int height_rows, const std::string& selectmode) {
  // Column order is a contract with whoever fills the rows, since a treeview assigns values by
  // position.
  tk::make_list(frame, tv, cols, height_rows, selectmode, vsb, hsb);
  tk::call({frame, "configure", "-width", fw, "-height", fh, "-borderwidth", 1});
  place(frame, x, y);
}

// Bound scripts are constant command names: Tk substitutes "%" in them.
void bind_event(const std::string& w, const std::string& event, const std::string& handler) {
  // The handler receives the fixed word "event" as its one argument, not the key or the pointer
  // position. Without a leading "+" in the script, this replaces an earlier binding of the same
  // event on the widget.
  tk::call({"bind", w, event, handler + " event"});
}

}  // namespace

// Builds the tab from top to bottom: the current path, the master and related lists side by side,
// then the file list with its selection bar. It can't run twice on the same window, because Tk
// refuses to create a widget whose path already exists.
void build_clean_tab() {
  // Current-level row.
  label(label_Clean_CurrentPath, "当前目录：", Font_Label_Size, 10, 10);
  // A disabled text widget ignores insert and delete from code too, so a writer must switch it to
  // normal first and back afterwards.
  tk::call({"text", text_Clean_CurrentPath, "-font", tk::font(Font_Label, Ww_CleanTab_Text_Fontsize), "-width", 136,
            "-height", 2, "-state", "disabled", "-highlightthickness", 0});
  place(text_Clean_CurrentPath, 10, 10 + label_y_tv);
  // The two positions passed are the top of the text and the y of the button row beneath it; keep
  // them in step with the place calls for both.
  fit::height(text_Clean_CurrentPath, 10 + label_y_tv, Ww_CleanTab_MasRel_y + label_y_button);

  // Master block.
  label_Clean_Master_Path_Count.set("");
  label(label_Clean_MasterPath, "主操作目录：", 12, 10, Ww_CleanTab_MasRel_y);
  count_label(label_Clean_MasterPath_Count, label_Clean_Master_Path_Count, 10 + Ww_After5Count_x,
              Ww_CleanTab_MasRel_y + label_y_number);
  // The figures are right-aligned and the folder is left-aligned. The "browse" mode lets one row
  // be selected at a time.
  list_in_frame(frame_cleantab_cleanmaster, 400, 100, 10, Ww_CleanTab_MasRel_y + label_y_tv, treeview_Clean_MasterPath,
                tvcleanmaster_VScroll1, tvcleanmaster_HScroll1,
                {{"目录容量", 70, "e"},
                 {"▼重复容量", 75, "e"},
                 {"重复项", 55, "e"},
                 {"子目录", 55, "e"},
                 {"目录", Ww_CleanTab_MasterC5, "w"}},
                Ww_CleanTab_MasRel_height, "browse");
  // Shared by the buttons of the master and related blocks, so both rows stay level.
  const int button_y = Ww_CleanTab_MasRel_y + label_y_button;
  // This button and the two after it start disabled because the new list has no rows to act on.
  button(button_Clean_PathUp, "↑..", "button_Clean_PathUp_command", false, 3);
  place(button_Clean_PathUp, Ww_CleanTab_Pathup_x, button_y);
  button(button_Clean_Master_Home, "回主列表", "treeview_clean_MasterPath_GoHome", false);
  place(button_Clean_Master_Home, Ww_CleanTab_Pathup_x + Ww_CleanTab_Home_x_add, button_y);
  button(button_Clean_Master_OpenDir, "文件管理打开所选", "button_Clean_Master_OpenDir_click", false);
  place(button_Clean_Master_OpenDir, Ww_CleanTab_Pathup_x + Ww_CleanTab_Mas_Open_x_add, button_y);
  // Tk also sends this event when code changes the selection, so the handler runs for more than
  // mouse clicks.
  bind_event(treeview_Clean_MasterPath, "<<TreeviewSelect>>", "treeview_Clean_Master_Selected");
  // A double click can land on a heading or on empty space, so the shared handler can't take a row
  // under the pointer for granted.
  bind_event(treeview_Clean_MasterPath, "<Double-1>", "treeview_Master_Double1");
  bind_event(treeview_Clean_MasterPath, "<Return>", "treeview_Master_Double1");
  // These keys call a different command from the "↑.." button, which passes no argument; both
  // commands have to be registered. Tk runs the widget's binding before the Treeview class's own
  // handling of the Left key.
  bind_event(treeview_Clean_MasterPath, "<Left>", "button_Clean_PathUp_command_bind");
  bind_event(treeview_Clean_MasterPath, "<BackSpace>", "button_Clean_PathUp_command_bind");

  // Related block.
  label(label_Clean_RelativePath, "相关目录：", 12, Ww_CleanTab_Rel_x, Ww_CleanTab_MasRel_y);
  label_Clean_RelativePath_Count_Value.set("");
  count_label(label_Clean_RelativePath_Count, label_Clean_RelativePath_Count_Value, Ww_CleanTab_Rel_x + Ww_After4Count_x,
              Ww_CleanTab_MasRel_y + label_y_number);
  // The columns differ from the master list: counting from 0, the duplicate count is at index 3
  // here but at 2 there, because the share takes index 2 and there is no subfolder column. Code
  // that reads rows by position can't treat the two lists alike.
  list_in_frame(frame_cleantab_cleanrelative, 600, 300, Ww_CleanTab_Rel_x, Ww_CleanTab_MasRel_y + label_y_tv,
                treeview_Clean_RelativePath, tvcleanRelative_VScroll1, tvcleanRelative_HScroll1,
                {{"目录容量", 70, "e"},
                 {"▼重复容量", 75, "e"},
                 {"占比", 40, "e"},
                 {"重复项", 50, "e"},
                 {"目录", Ww_CleanTab_RelatC5, "w"}},
                Ww_CleanTab_MasRel_height, "browse");
  button(button_Clean_Relative_be_Master, "切换为主操作目录", "button_Clean_Relative_be_Master_click", false);
  place(button_Clean_Relative_be_Master, Ww_CleanTab_Rel_x + Ww_CleanTab_Rel_switch_x_add, button_y);
  button(button_Clean_Relative_OpenDir, "文件管理打开所选", "button_Clean_Relative_OpenDir_click", false);
  place(button_Clean_Relative_OpenDir, Ww_CleanTab_Rel_x + Ww_CleanTab_Rel_Open_x_add, button_y);
  bind_event(treeview_Clean_RelativePath, "<<TreeviewSelect>>", "treeview_Relative_Selected");

  // File block.
  label(label_Clean_File, "文件清单：", 12, 10, Ww_CleanTab_filelist_y);
  label(label_Clean_File_Atten, Ww_CleanTab_Label_Atten_text, 12, 10 + Ww_CleanTab_File_Atten_x_add,
        Ww_CleanTab_filelist_y);
  label_Clean_File_CountVar.set("");
  count_label(label_Clean_File_Count, label_Clean_File_CountVar, 10 + Ww_After4Count_x,
              Ww_CleanTab_filelist_y + label_y_number);
  // The "extended" mode allows many selected rows, which the quick-selection buttons below and the
  // archive and delete buttons work with.
  list_in_frame(frame_cleantab_File, 600, 320, 10, Ww_CleanTab_filelist_y + label_y_tv, treeview_Clean_File,
                tvcleanFile_VScroll1, tvcleanFile_HScroll1,
                {{"▼容量-校验码", 133, "e"}, {"文件", Ww_CleanTab_File_C2, "w"}}, Ww_CleanTab_TV_Filelist_height,
                "extended");
  // Takes the same top position as the list above; change both together.
  fit::list_rows(frame_cleantab_File, treeview_Clean_File, Ww_CleanTab_filelist_y + label_y_tv);

  // Quick-selection bar: grid columns 1 to 10, column 0 stays empty.
  tk::call({"ttk::frame", wg_CleanTab_fr_Select});
  place(wg_CleanTab_fr_Select, Ww_CleanTab_File_Button_x, Ww_CleanTab_filelist_y + label_y_button);
  int Select_btn_col = 0;
  // The counter is captured by reference and raised before use, so the first widget lands in
  // column 1. The label takes 1, the six selection buttons 2 to 7, the spacer 8, archive 9 and
  // delete 10. The order of calls is therefore the order on screen.
  auto grid_next = [&Select_btn_col](const std::string& w) {
    ++Select_btn_col;
    tk::call({"grid", w, "-row", 0, "-column", Select_btn_col});
  };
  tk::call({"ttk::label", wg_lbl_select, "-text", "快捷选→", "-font", tk::font(Font_Label, Font_Label_Size)});
  grid_next(wg_lbl_select);
  // Each entry ties a widget to its caption, width and command; reordering entries moves the
  // buttons, and a new one shifts the spacer, archive and delete to the right.
  const struct {
    const std::string& w;
    const char* text;
    int width;
    const char* command;
  } select_buttons[] = {
      {button_Clean_File_Select_Not1, "非首位", Ww_CleanTab_Button_3_width, "tv_Clean_File_Select_Not1"},
      {button_Clean_File_Select_Master, "主目录", Ww_CleanTab_Button_3_width, "tv_Clean_File_Select_Master"},
      {button_Clean_File_Select_NotMaster, "非主目录", Ww_CleanTab_Button_4_width, "tv_Clean_File_Select_NotMaster"},
      {button_Clean_File_Select_Relative, "相关目录", Ww_CleanTab_Button_4_width, "tv_Clean_File_Select_Relative"},
      {button_Clean_File_Select_None, "不选", Ww_CleanTab_Button_2_width, "tv_Clean_File_Select_None"},
      {button_Clean_File_Select_Toggle, "反选", Ww_CleanTab_Button_2_width, "tv_Clean_File_Select_Toggle"},
  };
  for (const auto& b : select_buttons) {
    // Built enabled, so these commands can be called while the file list is still empty.
    button(b.w, b.text, b.command, true, b.width);
    grid_next(b.w);
  }
  // The blank label keeps a gap between the buttons that only change the selection and those that
  // act on the files.
  tk::call({"ttk::label", wg_lbl_Splite, "-text", "     ", "-font", tk::font(Font_Label, Font_Label_Size)});
  grid_next(wg_lbl_Splite);
  // Archive and delete are enabled from the start as well, so their commands must cope with an
  // empty selection.
  button(button_Clean_File_Move2Purge, "📂归档已选", "Fn_Clean_File_Move", true);
  grid_next(button_Clean_File_Move2Purge);
  button(button_Clean_File_Remove, "❌删除已选", "Fn_Clean_File_Remove", true);
  grid_next(button_Clean_File_Remove);
}

}  // namespace ui
