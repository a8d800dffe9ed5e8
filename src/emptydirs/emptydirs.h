// Empty-folder cleanup.
#pragma once

namespace emptydirs {

void init_values();

}  // namespace emptydirs
