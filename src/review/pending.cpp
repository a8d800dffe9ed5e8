// Placeholder entries until the review subsystem lands.
#include "review/review.h"

namespace review {
void treeview_clean_MasterPath_GoHome() {}
void Fn_OpenFolder(const std::string&) {}
void init_values() {}
void register_commands() {}
}  // namespace review
