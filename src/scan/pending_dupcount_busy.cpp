// Placeholder entries until duplicate counting and the busy state land.
#include "scan/busy.h"
#include "scan/dupcount.h"

namespace scan {
void Fn_DupFinder() {}
void Fn_Scaning_Disable() {}
void Fn_Scanned_Enable() {}
}  // namespace scan
