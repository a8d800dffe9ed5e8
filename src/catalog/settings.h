// Settings kept in sys_config, and the window title that shows two of them.
#pragma once

#include <optional>
#include <string>

namespace catalog {

inline int int_Cores = 1;
inline int int_ReadCores = 1;
inline int64_t filesize_min = 0;
inline std::optional<std::string> purge_dir;

// Reads every setting into its program-wide value and sets the window title.
void Fn_Conf_Set();
// Registers the handlers of the settings tab as Tcl commands.
void register_commands();

}  // namespace catalog
