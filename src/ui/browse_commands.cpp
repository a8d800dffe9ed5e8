// Tcl commands of the folder-selection and scan tabs, and start values.
#include "ui/browse.h"
#include "ui/scan_run.h"
#include "tk/tk.h"

namespace ui {

namespace {

std::string first(const std::vector<std::string>& args) { return args.empty() ? std::string() : args.front(); }

}  // namespace

void register_browse_commands() {
  tk::command("radiobutton_click", [](const auto&) { radiobutton_click(); });
  tk::command("Fn_wg_tv_Main_Path_Selected", [](const auto& a) { Fn_wg_tv_Main_Path_Selected(first(a)); });
  tk::command("Fn_wg_tv_Main_Path_Double1", [](const auto& a) { Fn_wg_tv_Main_Path_Double1(first(a)); });
  tk::command("Button_PathUp_command", [](const auto&) { Button_PathUp_command(); });
  tk::command("tv_Content_Selected", [](const auto& a) { tv_Content_Selected(first(a)); });
  tk::command("tv_Content_Double1", [](const auto& a) { tv_Content_Double1(first(a)); });
  tk::command("Button_ContentMark_Click", [](const auto&) { Button_ContentMark_Click(); });
  tk::command("Fn_tv_DB_Selected", [](const auto& a) { Fn_tv_DB_Selected(first(a)); });
  tk::command("Button_CancelMark_Click", [](const auto&) { Button_CancelMark_Click(); });
}

}  // namespace ui
