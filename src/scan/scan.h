// The scan engine: scan control, walk, reconciliation and checksums.
#pragma once

namespace scan {

// Start values of the program-wide lists and counters (start-up step 24).
void init_values();
// Registers the engine's handlers as Tcl commands.
void register_commands();

}  // namespace scan
