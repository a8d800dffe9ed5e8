// The status line and the operation log. Both process all pending interface
// events after each change: that keeps the window alive during long work on
// the interface thread and lets the stop button reach a running scan.
#pragma once

#include <array>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/state.h"
#include "ui/window.h"
#include "tk/tk.h"

namespace ui {

inline const tk::Var label_Status_BarVar{"label_Status_BarVar"};

// (operation, result, object)
using LogEntry = std::array<std::string, 3>;

inline const std::string label_Log = ui::LogTab + ".label_Log";
inline const std::string label_Log_Count = ui::LogTab + ".label_Log_Count";
inline const std::string frame_Log_Log = ui::LogTab + ".frame_Log_Log";
inline const std::string tv_Log = frame_Log_Log + ".tv_Log";
inline const tk::Var label_Log_CountVar{"label_Log_CountVar"};

void Fn_Status_Update(const std::string& msg);
// A number shows as its decimal digits.
template <std::integral T>
void Fn_Status_Update(T msg) {
  Fn_Status_Update(std::to_string(msg));
}
// Status texts of long work that comes with many of them (a scan's phases,
// the duplicate counting): each text is set, and pending input is handled
// at once, so a stop click is seen at the next text as with
// Fn_Status_Update. The window is redrawn (all events processed) only once
// the last processing is kEventsEvery old: a redraw with its round trip to
// the display server costs more than many texts.
inline constexpr std::chrono::milliseconds kEventsEvery{50};
void Fn_Status_Progress(const std::string& msg);
// The same pace for work that has no text to show.
void Fn_Events_Progress();
void Fn_Log_Insert(State& st, const std::string& process, const std::string& result, const std::string& content);
void Fn_Log_InsertList(State& st, const std::vector<LogEntry>& l);

}  // namespace ui
