// Layout of the settings tab: the rows of the settings frame, one below the
// other at a fixed step, and the donation frame under it.
#include "ui/tab_conf.h"

#include <cmath>

#include "ui/window.h"
#include "ui/layout.h"
#include "ui/tab_main.h"
#include "ui/tabs.h"
#include "catalog/settings.h"
#include "tk/tk.h"
#include "ui/settings_tab.h"

namespace ui {

const std::string donate_word =
    "       捐    助\n"
    "\n"
    "* 如果本软件帮您找回了磁盘空间 *\n"
    "\n"
    "请扫描二维码随缘捐助 -->\n"
    "\n"
    "10元、20元都是对作者的鼓励，\n"
    "其他金额请根据软件对您的帮助随意。\n"
    "\n"
    "** 感谢您的支持！ **\n"
    "\n"
    "您的捐助将用于软件的持续改进。\n"
    "欢迎通过电子邮件提出建议，\n"
    "每一条建议都会被认真对待。";

namespace {

using layout::place;

constexpr int kFrameWidth = 979;
constexpr int kDonateHeight = 252;
constexpr int kDonateY = 290;
// Close to one line per em, as in the Song face the layout was drawn for:
// the CJK faces here are 1.5 em high and 14 lines of them would overflow the
// frame. One pixel over the em keeps the glyphs of two lines apart.
constexpr int kDonateLinePitch = 17;
constexpr int kDonateTextWidth = 320;
const std::string kButtonStyle = "Conf.TButton";

// The layout is in pixels, drawn for 96 dots per inch: point sizes become
// pixel sizes at that resolution, whatever the display reports.
tk::Word layout_font(const std::string& family, int points) {
  return tk::font(family, -static_cast<int>(std::lround(points * 96.0 / 72.0)));
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  lines.push_back(text.substr(start));
  return lines;
}

tk::Word label_font() { return layout_font(Font_Label, Ww_ConfTab_Label_Font_Size); }

void label(const std::string& path, const std::string& text, int x, int y) {
  tk::call({"ttk::label", path, "-text", text, "-font", label_font()});
  place(path, x, y);
}

void button(const std::string& path, const std::string& text, const std::string& command, int x, int y) {
  tk::call({"ttk::button", path, "-width", Ww_ConfTab_Button_width, "-text", text, "-command", command, "-style",
            kButtonStyle});
  place(path, x, y);
}

void combobox(const std::string& path, const std::vector<int>& values, int shown, const std::string& handler, int x,
              int y) {
  std::vector<std::string> texts;
  for (int v : values) texts.push_back(std::to_string(v));
  tk::call({"ttk::combobox", path, "-width", 2, "-justify", "center", "-state", "readonly", "-values", texts});
  tk::call({"bind", path, "<<ComboboxSelected>>", handler});
  place(path, x, y);
  // Shown as loaded, also when the value is not in the list.
  tk::call({path, "set", std::to_string(shown)});
}

void build_pool_size_row(State& st, int y) {
  label(wg_lbl_Conf_Core, "使用CPU核心数量：", 10, y + label_y_str);
  combobox(wg_cbx_core, catalog::count_down(st.program.int_CPU_Core), st.settings.int_Cores, "Fn_wg_cbx_core_change",
           Ww_ConfTab_label_x + 10, y);
  label(wg_lbl_Conf_MultiCore1, "建议：越多越快。", Ww_ConfTab_label_x + 57, y + label_y_str);
  label(wg_lbl_Conf_Readers, "并发读取文件数量：", Ww_ConfTab_label_x + 250, y + label_y_str);
  combobox(wg_cbx_Readers, catalog::count_down(st.program.int_ReadCoreMax), st.settings.int_ReadCores, "Fn_wg_cbx_ReadCore_change",
           Ww_ConfTab_label_x + 385, y);
  label(wg_lbl_Conf_MultiCore, "建议：机械硬盘选1，SSD固态硬盘或阵列根据速度选择。", Ww_ConfTab_label_x + 430,
        y + label_y_str);
}

void build_min_size_rows(State& st, int& y, int step) {
  y += step;
  tk::call({"text", text_FileSize_Min, "-font", layout_font(Font_Label, Ww_ConfTab_Text_Font_Size), "-width",
            Ww_ConfTab_Text_width, "-height", 1});
  place(text_FileSize_Min, 10 + Ww_ConfTab_Text_x_add, y + label_y_str);
  tk::call({"ttk::button", Button_Conf_Filesize, "-text", "设置为最小处理文件尺寸", "-command",
            "Fn_Conf_Button_Filesize", "-style", kButtonStyle});
  place(Button_Conf_Filesize, Ww_ConfTab_label_x, y);
  label(label_Conf_Currsize, "", Ww_ConfTab_OrigFilesize_x, y + label_y_str);
  ui::Fn_Conf_label_Currsize(st);

  y += step;
  int label_x_Conf_Quickset = Ww_ConfTab_label_x;
  label(label_Conf_Filesize_Quick, "最小处理文件尺寸快捷输入：", label_x_Conf_Quickset, y + label_y_str);
  label_x_Conf_Quickset += Ww_ConfTab_QuickSet_x_add;
  tk::call({"ttk::frame", wg_ConfTab_fr_QuickSize});
  label_x_Conf_Quickset += label_x_Conf_Quickset_step;
  place(wg_ConfTab_fr_QuickSize, label_x_Conf_Quickset, y);

  const auto& sizes = catalog::quick_sizes();
  int QuickSize_btn_col = 0;
  int spacers = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::string b = quick_size_button(sizes[i].text);
    tk::call({"ttk::button", b, "-width", Ww_ConfTab_QuickSet_Button_width, "-text", sizes[i].text, "-style",
              kButtonStyle});
    tk::call({"grid", b, "-row", 0, "-column", ++QuickSize_btn_col});
    // %W is Tk's own substitution of the pressed button; no data is in the script.
    tk::call({"bind", b, "<Button-1>", "Fn_Conf_QuickSet %W"});
    if (i + 1 < sizes.size()) {
      std::string lbl_splite = wg_ConfTab_fr_QuickSize + ".lbl_splite" + std::to_string(++spacers);
      tk::call({"ttk::label", lbl_splite});
      tk::call({"grid", lbl_splite, "-row", 0, "-column", ++QuickSize_btn_col});
    }
  }
}

void build_archive_rows(State& st, int& y, int step) {
  y += step;
  button(button_Conf_PurgeDir, "选择新归档目录", "Fn_Conf_PurgeFileDialog", 10, y);
  label(label_Conf_PurgeDir, "用于归档重复文件，以便手动清理。", Ww_ConfTab_label_x, y + label_y_str);
  y += step;
  ui::Fn_label_Purge_Dir(st);
  button(button_Conf_PurgeDir_new, "设置为所选目录", "Fn_Conf_Button_PurgeDirSave", Ww_ConfTab_label_x, y);
  label(label_Conf_PurgeDir_new, "新选择目录：", Ww_ConfTab_label_x + Ww_ConfTab_NewDir_x_add, y + label_y_str);
  y += step;
}

void fill_donate_frame(State& st) {
  // A canvas rather than a label: a label cannot set its lines closer than
  // the face's own line height.
  std::string background = tk::call({"ttk::style", "lookup", "TFrame", "-background"});
  tk::call({"canvas", label_donate_word, "-width", kDonateTextWidth, "-height", kDonateHeight - 12,
            "-highlightthickness", 0, "-borderwidth", 0, "-background", background});
  // Six pixels higher than the text's given place: the last line would otherwise
  // run under the lower edge of the tab.
  place(label_donate_word, 10, 4);
  tk::Word font = layout_font(Font_Label, 12);
  int line_no = 0;
  for (const auto& line : split_lines(donate_word)) {
    tk::call({label_donate_word, "create", "text", 0, line_no * kDonateLinePitch + kDonateLinePitch / 2, "-anchor",
              "w", "-text", line, "-font", font});
    ++line_no;
  }
  // Read in C++ like every picture, so that no file access goes through Tcl.
  if (load_photo(donate_img, st.program.donate_File))
    tk::call({"ttk::label", label_donate, "-image", donate_img});
  else
    tk::call({"ttk::label", label_donate});
  place(label_donate, 340, 5);
  tk::call({"ttk::label", label_donate_paypal, "-text", "PayPal支付网址：", "-font", layout_font(Font_Label, 14)});
  place(label_donate_paypal, 725, 5);
  // No focus ring and no inner padding: the tall CJK line must leave room
  // for the button below.
  tk::call({"text", text_donate_paypal, "-font", layout_font(Font_Label, 12), "-width", 26, "-height", 1,
            "-borderwidth", 1, "-highlightthickness", 0, "-pady", 0});
  place(text_donate_paypal, 725, 35);
  fit::height(text_donate_paypal, 35, 60);
  tk::call({text_donate_paypal, "insert", "insert", URL_PayPal});
  tk::set_state(text_donate_paypal, "disabled");
  tk::call({"ttk::button", button_donate_paypal, "-width", Ww_ConfTab_paypal_width, "-text", "在浏览器中打开",
            "-command", "Fn_OpenPayPal", "-style", kButtonStyle});
  place(button_donate_paypal, 725, 60);
}

}  // namespace

void build_conf_tab(State& st) {
  // Buttons in the size of the native UI face, with a slim padding, so that
  // each one ends before the label column beside it.
  tk::call({"ttk::style", "configure", kButtonStyle, "-font", layout_font("黑体", 9), "-padding", tk::Word{3, 3}});
  tk::call({"ttk::frame", frame_Conf, "-width", kFrameWidth, "-height", Ww_ConfTab_FrameConf_height, "-relief",
            "sunken", "-borderwidth", 1});
  place(frame_Conf, 0, 0);
  tk::call({"ttk::frame", frame_donate, "-width", kFrameWidth, "-height", kDonateHeight, "-relief", "sunken",
            "-borderwidth", 1});
  place(frame_donate, 0, kDonateY);

  int intConfY = 10;
  const int intConfYStep = 34;
  build_pool_size_row(st, intConfY);
  intConfY += intConfYStep;
  button(button_Conf_DBV, "数据库整理压缩", "Fn_DB_VACUUM", 10, intConfY);
  label(label_Conf_DBV, "数据库空间整理，缩小数据库所占空间。(请在没有其他操作时执行，否则可能无法执行）",
        Ww_ConfTab_label_x, intConfY + label_y_str);
  intConfY += intConfYStep;
  button(button_Conf_DBInfo, "更新数据库信息", "Fn_DB_Info", 10, intConfY);
  label(label_Conf_DBInfo, "", Ww_ConfTab_label_x, intConfY + label_y_str);
  intConfY += intConfYStep;
  button(button_Conf_DBReset, "清空数据库", "Fn_DB_Reset", 10, intConfY);
  label(label_Conf_DBReset, "清空数据库数据，相当于重置软件。【慎用】", Ww_ConfTab_label_x, intConfY + label_y_str);
  build_min_size_rows(st, intConfY, intConfYStep);
  build_archive_rows(st, intConfY, intConfYStep);
  fill_donate_frame(st);
}

}  // namespace ui
