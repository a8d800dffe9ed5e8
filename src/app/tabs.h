// The builders of the program's own tabs; the others are in ui/tabs.h.
#pragma once

namespace app {

void build_guide_tab();     // tab 0
void build_manual_tab();    // tab 7
void build_about_tab();     // tab 8

}  // namespace app
