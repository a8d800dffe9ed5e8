// The busy and idle states of the window around scans and countings.
#pragma once

#include "ui/state.h"

namespace ui {

// The states nest: a counting inside a scan or an unmark leaves the window
// busy until the outer work ends, so no click can start a second scan, an
// unmark or a catalogue upkeep in the tail of the first.
void Fn_Scaning_Disable(State& st);
void Fn_Scanned_Enable(State& st);
inline void Fn_Scaning_Disable() { Fn_Scaning_Disable(current_state()); }
inline void Fn_Scanned_Enable() { Fn_Scanned_Enable(current_state()); }

// The busy state of one run, from construction to end(). A run left any
// other way (a throw, an early return) still ends idle: the destructor drops
// the stop flag and the status prefix of the run and switches the window
// back, swallowing Tk errors, since it may run while an exception unwinds.
class BusyScope {
 public:
  explicit BusyScope(State& st);
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
  // The normal end of the run: idle again (once; later calls do nothing).
  void end();

 private:
  State& st_;
  bool ended_ = false;
};

// Holds the busy state from construction until release() or destruction,
// whichever comes first. The scan run still holds it; BusyScope replaces it.
class BusyHold {
 public:
  BusyHold() { Fn_Scaning_Disable(); }
  ~BusyHold() { release(); }
  BusyHold(const BusyHold&) = delete;
  BusyHold& operator=(const BusyHold&) = delete;
  void release() {
    if (held_) Fn_Scanned_Enable();
    held_ = false;
  }

 private:
  bool held_ = true;
};

}  // namespace ui
