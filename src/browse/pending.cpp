// Placeholder entries until the folder-selection subsystem lands.
#include "browse/browse.h"
#include "platform/platform.h"

namespace browse {
// Asks the platform layer on each call; nothing is cached here.
std::vector<std::string> Fn_Get_disklist() { return platform::drive_roots(); }
// Changes folder through the platform layer and gives the caller no result.
void Listbox_dir_reload(const std::string& path) { platform::change_folder(path); }
void Listbox_Content_reload(const std::string&) {}
void Fn_wg_tv_content_reload_force() {}
void DBMark_reload() {}
void Fn_tv_DB_Selected(const std::string&) {}
void init_values() {}
void register_commands() {}
}  // namespace browse
