// Driving the real tabs the way a user does: clicks and double-clicks on
// rows, button presses, events processed in between.
#pragma once

#include <string>
#include <vector>

#include "ui/window.h"
#include "tk/tk.h"

namespace gui {

inline void show_tab(const std::string& tab) {
  tk::call({ui::MainNoteBook, "select", tab});
  tk::update();
}

// The item whose first value is `name`, or "" when none.
inline std::string item_named(const std::string& tv, const std::string& name, size_t column = 0) {
  for (const auto& item : tk::tv_children(tv)) {
    auto v = tk::tv_values(tv, item);
    if (v.size() > column && v[column] == name) return item;
  }
  return {};
}

inline std::vector<std::string> column(const std::string& tv, size_t c) {
  std::vector<std::string> out;
  for (const auto& item : tk::tv_children(tv)) out.push_back(tk::tv_values(tv, item).at(c));
  return out;
}

// Real button events at the centre of the row's first cell.
inline void press(const std::string& tv, const std::string& item, int times, const std::string& modifier = "") {
  tk::call({tv, "see", item});
  tk::update();
  auto box = tk::call_list({tv, "bbox", item, "#1"});
  if (box.size() != 4) throw tk::Error("row not visible: " + item);
  int x = std::stoi(box[0]) + std::stoi(box[2]) / 2;
  int y = std::stoi(box[1]) + std::stoi(box[3]) / 2;
  std::string p = modifier.empty() ? "<ButtonPress-1>" : "<" + modifier + "-ButtonPress-1>";
  std::string r = modifier.empty() ? "<ButtonRelease-1>" : "<" + modifier + "-ButtonRelease-1>";
  // Event times tell Tk which presses form one double-click: separate
  // clicks lie seconds apart, the two presses of a double-click do not.
  static long long clock_ms = 1000000;
  clock_ms += 5000;
  for (int i = 0; i < times; ++i) {
    clock_ms += 20;
    tk::call({"event", "generate", tv, p, "-x", x, "-y", y, "-time", clock_ms});
    tk::call({"event", "generate", tv, r, "-x", x, "-y", y, "-time", clock_ms + 5});
  }
  tk::update();
}
inline void click(const std::string& tv, const std::string& item) { press(tv, item, 1); }
inline void ctrl_click(const std::string& tv, const std::string& item) { press(tv, item, 1, "Control"); }
inline void double_click(const std::string& tv, const std::string& item) { press(tv, item, 2); }

inline void invoke(const std::string& button) {
  tk::call({button, "invoke"});
  tk::update();
}

inline std::string text_of(const std::string& text_widget) {
  return tk::call({text_widget, "get", "1.0", "end-1c"});
}

inline std::vector<int> placed_at(const std::string& w) {
  auto info = tk::call_list({"place", "info", w});
  int x = -1, y = -1;
  for (size_t i = 0; i + 1 < info.size(); i += 2) {
    if (info[i] == "-x") x = std::stoi(info[i + 1]);
    if (info[i] == "-y") y = std::stoi(info[i + 1]);
  }
  return {x, y};
}

}  // namespace gui
