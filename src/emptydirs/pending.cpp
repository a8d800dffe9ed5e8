// Placeholder entries until the empty-folder subsystem lands.
#include "emptydirs/emptydirs.h"

namespace emptydirs {
void init_values() {}
}  // namespace emptydirs
