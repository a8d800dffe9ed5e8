// The settings tab's handlers: the settings load with its window title, the
// pool sizes, the minimum file size, the archive folder and catalogue upkeep.
#pragma once

#include <functional>
#include <string>

#include "ui/state.h"

namespace ui {

// Reads every setting into its program-wide value, creates the pool-size rows,
// repairs pool sizes the processor count no longer allows, sets the window
// title and, once per catalogue, requests the counter page.
void Fn_Conf_Set(State& st);
// Sets the window title from the pool sizes and their bounds.
void Fn_titlecore_update(State& st);
// Registers the handlers of the settings tab as Tcl commands.
void register_settings_commands(State& st);

// Handlers of the settings tab (the Tcl commands of the same names).
void Fn_wg_cbx_core_change(State& st);
void Fn_wg_cbx_ReadCore_change(State& st);
void Fn_Conf_label_Currsize(State& st);
void Fn_Conf_QuickSet(const std::string& widget);
void Fn_Conf_Button_Filesize(State& st);
void Fn_label_Purge_Dir(State& st);
void Fn_Conf_PurgeFileDialog(State& st);
void Fn_Conf_Button_PurgeDirSave(State& st);

// Shows the catalogue's size and path on the settings tab.
void Fn_DB_Info(State& st);
// Compacts the catalogue, then shows its size.
void Fn_DB_VACUUM(State& st);
// Asks, then empties the catalogue (settings kept) and refreshes the views.
void Fn_DB_Reset(State& st);

}  // namespace ui
