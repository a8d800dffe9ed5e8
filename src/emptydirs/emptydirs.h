// Empty-folder cleanup.
#pragma once

namespace emptydirs {

void init_values();
void register_commands();

}  // namespace emptydirs
