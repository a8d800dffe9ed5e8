// Placeholder entries until the empty-folder subsystem lands.
#include "emptydirs/emptydirs.h"

namespace emptydirs {
void init_values() {}
void register_commands() {}
}  // namespace emptydirs
