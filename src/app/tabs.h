// The builders of each tab's widgets, called by start-up in its fixed order.
#pragma once

namespace app {

void build_guide_tab();     // tab 0
void build_main_tab();      // tab 1, folder selection
void build_db_tab();        // tab 2, marked folders and scan buttons
void build_clean_tab();     // tab 3, duplicate review
void build_conf_tab();      // tab 6, settings rows and the donation frame
void build_emptydir_tab();  // tab 4, empty folders
void build_manual_tab();    // tab 7
void build_about_tab();     // tab 8

}  // namespace app
