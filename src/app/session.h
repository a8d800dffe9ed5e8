// What one run of the window owns: the program facts start-up gathers and
// the tabs' state. Start-up makes a fresh Session each time it runs.
#pragma once

#include "ui/state.h"

namespace app {

struct Session {
  catalog::Catalog catalog;
  catalog::Settings settings;
  ui::ProgramInfo program;
  ui::State state{catalog, settings, program};
};

}  // namespace app
