// Placeholder entries until the scan engine lands.
#include "scan/scan.h"

namespace scan {
void Fn_DupFinder() {}
void Fn_Scaning_Disable() {}
void Fn_Scanned_Enable() {}
void init_values() {}
}  // namespace scan
