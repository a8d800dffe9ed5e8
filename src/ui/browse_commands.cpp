// Tcl commands of the folder-selection and scan tabs, and start values.
#include "ui/browse.h"
#include "ui/scan_run.h"
#include "tk/tk.h"

namespace ui {

namespace {

// Ties Tcl command names to the C++ handlers of the drive row, folder list, content list and
// marked-folder list. List events hand on their first argument, or an empty string when Tcl sends
// none; button commands ignore their arguments.
std::string first(const std::vector<std::string>& args) { return args.empty() ? std::string() : args.front(); }

}  // namespace

// The lambdas keep st by reference, so the State must outlive the registered commands.
void register_browse_commands(State& st) {
  // radiobutton_disk_add writes this name as text in "-command", so both must change together.
  tk::command("radiobutton_click", [&st](const auto&) { radiobutton_click(st); });
  tk::command("Fn_wg_tv_Main_Path_Selected", [&st](const auto& a) { Fn_wg_tv_Main_Path_Selected(st, first(a)); });
  tk::command("Fn_wg_tv_Main_Path_Double1", [&st](const auto& a) { Fn_wg_tv_Main_Path_Double1(st, first(a)); });
  tk::command("Button_PathUp_command", [&st](const auto&) { Button_PathUp_command(st); });
  tk::command("tv_Content_Selected", [&st](const auto& a) { tv_Content_Selected(st, first(a)); });
  tk::command("tv_Content_Double1", [&st](const auto& a) { tv_Content_Double1(st, first(a)); });
  tk::command("Button_ContentMark_Click", [&st](const auto&) { Button_ContentMark_Click(st); });
  tk::command("Fn_tv_DB_Selected", [&st](const auto& a) { Fn_tv_DB_Selected(st, first(a)); });
  tk::command("Button_CancelMark_Click", [&st](const auto&) { Button_CancelMark_Click(st); });
}

}  // namespace ui
