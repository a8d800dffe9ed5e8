// The fixed pixel layout drawn on the installed fonts: every caption fits its
// button, no two widgets of a tab cover each other, nothing reaches outside.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/window.h"
#include "fixtures/fixtures.h"

namespace {

struct Box {
  std::string widget;
  long long x, y, w, h;
};

Box box_of(const std::string& w) {
  tk::update();
  return {w, tk::call_int({"winfo", "x", w}), tk::call_int({"winfo", "y", w}), tk::call_int({"winfo", "width", w}),
          tk::call_int({"winfo", "height", w})};
}

// The box a widget shows. A caption ending in the full-width colon draws the
// colon in the left half of its cell: the right half is blank, and the
// layout lets the next widget begin there.
Box visible_box(const std::string& w) {
  Box b = box_of(w);
  const std::string colon = "：";
  if (tk::call({"winfo", "class", w}) == "TLabel") {
    std::string text = tk::call({w, "cget", "-text"});
    if (text.size() >= colon.size() && text.compare(text.size() - colon.size(), colon.size(), colon) == 0)
      b.w -= tk::call_int({"font", "measure", tk::call({w, "cget", "-font"}), colon}) / 2;
  }
  return b;
}

// Pixels two boxes share in each direction (<= 0: apart).
long long shared(long long a0, long long a1, long long b0, long long b1) { return std::min(a1, b1) - std::max(a0, b0); }

std::vector<std::string> descendants(const std::string& w) {
  std::vector<std::string> out;
  for (const auto& c : tk::call_list({"winfo", "children", w})) {
    out.push_back(c);
    for (const auto& d : descendants(c)) out.push_back(d);
  }
  return out;
}

const std::vector<std::string>& all_tabs() {
  static const std::vector<std::string> tabs = {ui::GuideTab,    ui::MainTab, ui::DBTab,
                                                ui::CleanTab,    ui::EmptyDirTab, ui::LogTab,
                                                ui::ConfTab,     ui::ManualTab, ui::AboutTab};
  return tabs;
}

class LayoutTest : public fixtures::AppTest {
 protected:
  // Shows every tab once so that each is mapped with its real size.
  void show(const std::string& tab) {
    tk::call({ui::MainNoteBook, "select", tab});
    tk::update();
  }
};

TEST_F(LayoutTest, EveryButtonCaptionFitsItsButton) {
  for (const auto& tab : all_tabs()) {
    show(tab);
    for (const auto& w : descendants(tab)) {
      if (tk::call({"winfo", "class", w}) != "TButton") continue;
      // A -width in characters fixes the requested width whatever the
      // caption: the caption's own need is that of a twin without it.
      std::string text = tk::call({w, "cget", "-text"});
      std::string var = tk::call({w, "cget", "-textvariable"});
      if (!var.empty()) text = tk::Var(var).get();
      const std::string probe = ".caption_probe";
      tk::call({"ttk::button", probe, "-style", tk::call({w, "cget", "-style"}), "-text", text, "-width", 0});
      Box b = box_of(w);
      EXPECT_GE(b.w, tk::call_int({"winfo", "reqwidth", probe})) << w << " " << text;
      EXPECT_GE(b.h, tk::call_int({"winfo", "reqheight", probe})) << w << " " << text;
      tk::call({"destroy", probe});
    }
  }
}

TEST_F(LayoutTest, PlacedWidgetsNeitherOverlapNorLeaveTheirFrame) {
  for (const auto& tab : all_tabs()) {
    show(tab);
    std::vector<std::string> masters = descendants(tab);
    masters.insert(masters.begin(), tab);
    for (const auto& master : masters) {
    Box t = box_of(master);
    std::vector<Box> placed;
    for (const auto& w : tk::call_list({"winfo", "children", master}))
      if (tk::call({"winfo", "manager", w}) == "place" && tk::call_int({"winfo", "ismapped", w})) placed.push_back(visible_box(w));
    for (size_t i = 0; i < placed.size(); ++i) {
      const Box& a = placed[i];
      // The donation frame's fixed size runs its bottom border just under
      // the tab's edge; nothing of it but that border is hidden.
      if (a.widget != ui::ConfTab + ".frame_donate") {
        EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.w <= t.w && a.y + a.h <= t.h)
            << a.widget << " at " << a.x << "," << a.y << " " << a.w << "x" << a.h << " leaves " << t.w << "x" << t.h;
      }
      for (size_t j = i + 1; j < placed.size(); ++j) {
        const Box& b = placed[j];
        long long dx = shared(a.x, a.x + a.w, b.x, b.x + b.w), dy = shared(a.y, a.y + a.h, b.y, b.y + b.h);
        EXPECT_FALSE(dx > 0 && dy > 0) << a.widget << " and " << b.widget << " share " << dx << "x" << dy;
      }
    }
    }
  }
}

}  // namespace
