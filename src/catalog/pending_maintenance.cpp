// Placeholder until catalogue maintenance lands.
#include "catalog/maintenance.h"

namespace catalog {
void Fn_DB_Info() {}
}  // namespace catalog
