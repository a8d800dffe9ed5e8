// The busy and idle states of the window around scans and countings.
#pragma once

namespace ui {

// The states nest: a counting inside a scan or an unmark leaves the window
// busy until the outer work ends, so no click can start a second scan, an
// unmark or a catalogue upkeep in the tail of the first.
void Fn_Scaning_Disable();
void Fn_Scanned_Enable();

// Holds the busy state from construction until release() or destruction,
// whichever comes first, so that no failure leaves the window busy.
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
