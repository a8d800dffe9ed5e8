// The builders of the window-side tabs' widgets, called by start-up in its fixed order.
#pragma once

#include "ui/state.h"

namespace ui {

void build_main_tab(State& st);      // tab 1, folder selection
void build_db_tab();                 // tab 2, marked folders and scan buttons
void build_clean_tab();              // tab 3, duplicate review
void build_emptydir_tab(State& st);  // tab 4, empty folders
void build_log_tab(State& st);       // tab 5, the operation log
void build_conf_tab(State& st);      // tab 6, settings rows and the donation frame

}  // namespace ui
