// Placeholder until the settings store lands.
#include "catalog/settings.h"

namespace catalog {
void Fn_Conf_Set() {}
void register_commands() {}
}  // namespace catalog
