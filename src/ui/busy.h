// The busy and idle states of the window around scans and countings.
#pragma once

#include "ui/state.h"

namespace ui {

// The states nest: a counting inside a scan or an unmark leaves the window
// busy until the outer work ends, so no click can start a second scan, an
// unmark or a catalogue upkeep in the tail of the first.
void Fn_Scaning_Disable(State& st);
void Fn_Scanned_Enable(State& st);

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

}  // namespace ui
