// Duplicate review and cleanup.
#pragma once

#include <string>

namespace review {

void treeview_clean_MasterPath_GoHome();
void Fn_OpenFolder(const std::string& path);
void init_values();
void register_commands();

}  // namespace review
