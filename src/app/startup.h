// Start-up of the interface: program-wide values, catalogue, program folder,
// window, tabs, views, online services, then the main loop.
//
// Layer: program, the top. Owns start-up, the window frame, the guide,
// manual and About tabs and the online services, and hands the tabs (ui/)
// what they need. Nothing below includes this folder.
#pragma once

#include <string>

namespace app {

struct StartOptions {
  // Program folder; empty means the real folder of the running executable.
  std::string program_folder;
  // Home folder; empty means the user's home as the platform reports it.
  std::string home_folder;
  // Whether the counter and version requests run (tests switch them off).
  bool network = true;
};

// Runs start-up up to (not including) the main loop. Returns 0 when the window
// is ready, or the exit status when start-up ended (after the "系统错误" box).
int startup(const StartOptions& opts);
// The whole program: startup, then the main loop until the window is closed.
int run_program();
// Destroys the window and releases the catalogue (tests run start-up again).
void teardown();
// What the last start-up made, for the tests and benchmarks that drive the
// program; throws std::logic_error before the first start-up.
struct Session;
Session& session();

// Window construction (before the settings load) and the notebook with the
// status strip (after it).
void build_window();
void build_notebook();
// The geometry text for a window of width x height centred on the screen.
std::string centred_geometry(int screenwidth, int screenheight, int w, int h);

}  // namespace app
