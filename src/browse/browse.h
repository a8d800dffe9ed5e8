// Folder selection and the marked-folder list.
#pragma once

#include <string>
#include <vector>

namespace browse {

std::vector<std::string> Fn_Get_disklist();
void Listbox_dir_reload(const std::string& path);
void Listbox_Content_reload(const std::string& path);
void Fn_wg_tv_content_reload_force();
void DBMark_reload();
void Fn_tv_DB_Selected(const std::string& event);
// Start values of the program-wide lists and counters (start-up step 24).
void init_values();
// Registers the handlers of the folder-selection and scan tabs as Tcl commands.
void register_commands();

}  // namespace browse
