// The busy and idle states of the window around scans and countings.
#pragma once

namespace scan {

void Fn_Scaning_Disable();
void Fn_Scanned_Enable();

}  // namespace scan
