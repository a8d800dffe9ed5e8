#include "app/tab_guide.h"

#include "app/tabs.h"
#include "tk/tk.h"

namespace app {

using namespace ui;
namespace {

// The layout was drawn for SimHei, whose lines are as tall as its letters;
// CJK fonts elsewhere have far taller lines and wider digits, so 61
// characters and three lines at 20 points would run past the window and into
// the next button. Shrink the size, then the width, just enough to fit; where
// the drawn font is installed, nothing changes.
void fit_guide_button(const std::string& button) {
  const long long max_height = Guide_button_y_step - 10;
  const long long max_width = width - 2 * 30 - 10;
  for (int size = Guide_button_font_size;
       size > 10 && tk::call_int({"winfo", "reqheight", button}) > max_height; --size)
    tk::call({button, "configure", "-font", tk::font("黑体", size - 1, "bold")});
  for (int chars = Ww_Guide_btn_width; chars > 20 && tk::call_int({"winfo", "reqwidth", button}) > max_width; --chars)
    tk::call({button, "configure", "-width", chars - 1});
}

}  // namespace

void Fn_wg_guide_switch(const std::string& widget) {
  const std::string text = tk::cget(widget, "-text");
  if (text == Guide_1st) tk::call({MainNoteBook, "select", MainTab});
  if (text == Guide_2nd) tk::call({MainNoteBook, "select", DBTab});
  if (text == Guide_3rd) tk::call({MainNoteBook, "select", CleanTab});
  if (text == Guide_man) tk::call({MainNoteBook, "select", ManualTab});
}

void build_guide_tab() {
  tk::command("Fn_wg_guide_switch", [](const std::vector<std::string>& args) {
    if (!args.empty()) Fn_wg_guide_switch(args[0]);
  });
  const std::pair<const std::string*, const std::string*> buttons[] = {
      {&wg_nbguide_btn_man, &Guide_man},
      {&wg_nbguide_btn_1st, &Guide_1st},
      {&wg_nbguide_btn_2nd, &Guide_2nd},
      {&wg_nbguide_btn_3rd, &Guide_3rd}};
  int y = 30;
  for (const auto& [button, text] : buttons) {
    // Classic buttons without a command: the press, not the release or the
    // keyboard, switches the tab.
    tk::call({"button", *button, "-text", *text, "-borderwidth", Ww_Guide_btn_border, "-font",
              tk::font("黑体", Guide_button_font_size, "bold"), "-width", Ww_Guide_btn_width});
    fit_guide_button(*button);
    // %W is Tk's own substitution of the pressed widget's path, no data of ours.
    tk::call({"bind", *button, "<Button-1>", "Fn_wg_guide_switch %W"});
    tk::call({"place", *button, "-x", 30, "-y", y});
    y += Guide_button_y_step;
  }
}

}  // namespace app
