// What one run of the window owns: the program facts start-up gathers and
// the tabs' state. Start-up makes a fresh Session each time it runs.
#pragma once

#include "ui/failures.h"
#include "ui/state.h"

namespace app {

struct Session {
  // A click whose handler fails is told in the window, not only on standard error.
  Session() { ui::show_handler_failures(); }
  catalog::Catalog catalog;
  catalog::Settings settings;
  ui::ProgramInfo program;
  ui::State state{catalog, settings, program};
};

}  // namespace app
