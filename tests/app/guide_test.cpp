// The guide tab's four buttons.
#include <gtest/gtest.h>

#include "ui/window.h"
#include "app/tab_guide.h"
#include "fixtures/fixtures.h"
#include "fixtures/layout.h"
#include "tk/tk.h"

namespace {

// Leaves start_in_setup alone and calls no start() itself, so these tests rely on the base fixture
// to have the window up with the guide tab in front.
class GuideTest : public fixtures::AppTest {
 protected:
  // Without a further argument the notebook's select returns the path of the current tab, which
  // compares directly with the ui:: tab constants.
  std::string selected() { return tk::call({ui::MainNoteBook, "select"}); }
};

TEST_F(GuideTest, PressBringsItsTabToTheFront) {
  const std::pair<const std::string*, const std::string*> cases[] = {
      {&app::wg_nbguide_btn_2nd, &ui::DBTab},
      {&app::wg_nbguide_btn_1st, &ui::MainTab},
      {&app::wg_nbguide_btn_3rd, &ui::CleanTab},
      {&app::wg_nbguide_btn_man, &ui::ManualTab},
  };
  for (const auto& [button, tab] : cases) {
    // Going back to the guide tab maps the button again and keeps the previous round's tab from
    // passing as this round's result.
    tk::call({ui::MainNoteBook, "select", ui::GuideTab});
    tk::update();
    // The press alone switches, before any release.
    tk::call({"event", "generate", *button, "<ButtonPress-1>", "-x", 20, "-y", 20});
    EXPECT_EQ(selected(), *tab) << *button;
    // Tk's button bindings remember the pressed widget until the release, so the pair is completed
    // before the next round.
    tk::call({"event", "generate", *button, "<ButtonRelease-1>", "-x", 20, "-y", 20});
    tk::update();
  }
}

TEST_F(GuideTest, KeyboardActivationSwitchesNothing) {
  tk::call({"focus", "-force", app::wg_nbguide_btn_2nd});
  tk::update();
  tk::call({"event", "generate", app::wg_nbguide_btn_2nd, "<KeyPress-space>"});
  tk::call({"event", "generate", app::wg_nbguide_btn_2nd, "<KeyRelease-space>"});
  // With an empty -command, invoke has nothing to run, just like the space key; the switch hangs
  // on the mouse press.
  tk::call({app::wg_nbguide_btn_2nd, "invoke"});
  tk::update();
  EXPECT_EQ(selected(), ui::GuideTab);
}

TEST_F(GuideTest, UnknownCaptionSwitchesNothing) {
  tk::call({"button", ui::GuideTab + ".other", "-text", "\n其他\n"});
  // The handler is called directly with a widget path, so the caption alone decides here.
  app::Fn_wg_guide_switch(ui::GuideTab + ".other");
  // The same words without their line breaks are another caption.
  tk::call({app::wg_nbguide_btn_1st, "configure", "-text", "第一步 -> 将需要查找重复文件的目录设为分析目录"});
  app::Fn_wg_guide_switch(app::wg_nbguide_btn_1st);
  EXPECT_EQ(selected(), ui::GuideTab);
}

TEST_F(GuideTest, FourButtonsStandOneUnderTheOtherWithoutOverlap) {
  const std::string* buttons[] = {&app::wg_nbguide_btn_man, &app::wg_nbguide_btn_1st, &app::wg_nbguide_btn_2nd,
                                  &app::wg_nbguide_btn_3rd};
  const std::string* texts[] = {&app::Guide_man, &app::Guide_1st, &app::Guide_2nd, &app::Guide_3rd};
  // Sizes are valid after Tk has processed its pending geometry work.
  tk::update();
  const long long tab_width = tk::call_int({"winfo", "width", ui::GuideTab});
  const long long tab_height = tk::call_int({"winfo", "height", ui::GuideTab});
  for (int i = 0; i < 4; ++i) {
    const std::string& b = *buttons[i];
    EXPECT_EQ(tk::call({"winfo", "class", b}), "Button");  // classic, not themed
    EXPECT_EQ(tk::cget(b, "-text"), *texts[i]);
    EXPECT_EQ(tk::cget(b, "-borderwidth"), "3");
    EXPECT_EQ(tk::cget(b, "-command"), "");
    auto place = fixtures::place_info(b);
    EXPECT_EQ(place["-x"], "30");
    // The tops are 30, 155, 280 and 405.
    EXPECT_EQ(place["-y"], std::to_string(30 + 125 * i));
    const long long bottom = 30 + 125 * i + tk::call_int({"winfo", "height", b});
    // A button must end above the next one's top: the first may be at most 124 high, as 30 + 124 =
    // 154 < 155. The last is held against the tab's height.
    EXPECT_LT(bottom, i < 3 ? 30 + 125 * (i + 1) : tab_height) << b;
    EXPECT_LE(30 + tk::call_int({"winfo", "width", b}), tab_width) << b;
  }
}

}  // namespace
