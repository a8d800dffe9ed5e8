// Placement helpers shared by the tab layouts: every widget stands by its
// top-left corner at a fixed pixel position.
#pragma once

#include <string>

#include "ui/window.h"
#include "tk/tk.h"

namespace ui::layout {

inline void place(const std::string& w, int x, int y) {
  tk::call({"place", w, "-x", x, "-y", y, "-anchor", "nw"});
}

// A caption in the label font.
inline void label(const std::string& w, const std::string& text, int size, int x, int y) {
  tk::call({"ttk::label", w, "-text", text, "-font", tk::font(Font_Label, size)});
  place(w, x, y);
}

// A count label ("12 项") bound to its text variable.
inline void count_label(const std::string& w, const tk::Var& var, int x, int y) {
  tk::call({"ttk::label", w, "-textvariable", var.name(), "-font", tk::font(Font_Label, 10)});
  place(w, x, y);
}

// The fonts, scaling and widget styles the fixed pixel layout is drawn for;
// set once before any tab is built.
void apply_styles();

}  // namespace ui::layout

namespace ui {

// Creates a photo image from a picture file; false (and no image) when the
// file is missing or is no picture Tk can read.
bool load_photo(const std::string& image, const std::string& path);

}  // namespace ui
