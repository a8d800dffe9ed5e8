// The scan engine: scan control, walk, reconciliation, checksums, duplicate
// counting and the busy state of the window.
#pragma once

namespace scan {

void Fn_DupFinder();
void Fn_Scaning_Disable();
void Fn_Scanned_Enable();
void init_values();

}  // namespace scan
