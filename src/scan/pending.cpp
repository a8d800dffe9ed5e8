// Placeholder entries until the scan engine lands.
#include "scan/scan.h"

namespace scan {
void init_values() {}
void register_commands() {}
}  // namespace scan
