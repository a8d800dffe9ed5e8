// The manual tab (video button, sections and their pictures) and the About tab.
#include <gtest/gtest.h>

#include "ui/window.h"
#include "app/online.h"
#include "app/tab_manual.h"
#include "fixtures/fixtures.h"
#include "platform/platform.h"
#include "fixtures/pictures.h"
#include "tk/tk.h"

namespace {

// The manual's content with embedded windows and images as markers.
std::string content_of(const std::string& text) {
  // "dump" returns a flat list of triples: kind, value, index. Tk keeps a line break of its own at
  // the end of a text widget, and "end - 1 chars" leaves that one out.
  auto d = tk::call_list({text, "dump", "-text", "-image", "-window", "1.0", "end - 1 chars"});
  std::string out;
  for (size_t i = 0; i + 2 < d.size(); i += 3) {
    if (d[i] == "text") out += d[i + 1];
    else if (d[i] == "image") out += "<image " + d[i + 1] + ">";
    else if (d[i] == "window") out += "<window " + d[i + 1] + ">";
  }
  return out;
}

// Builds the string content_of() should give; `has_picture` needs five entries, one for each
// section. A section with a picture reads text, line break, image marker, three line breaks;
// without one, four line breaks follow the text directly.
std::string expected_manual(const std::vector<bool>& has_picture) {
  std::string out = "<window " + app::wg_btn_video1 + ">";
  auto sections = app::manual_sections();
  for (int i = 0; i < 5; ++i) {
    out += sections[static_cast<size_t>(i)] + "\n";
    if (has_picture[static_cast<size_t>(i)]) out += "<image " + app::guide_image_name(i) + ">";
    out += "\n\n\n";
  }
  return out;
}

class ManualTest : public fixtures::AppTest {
 protected:
  // The window is not started here, so that each test can first lay out the guide folder and then
  // call start() itself.
  void SetUp() override { start_in_setup = false; }
  // Each picture gets a size of its own, from 41x31 for FA.gif to 45x35 for FE.gif, so a picture
  // shown under the wrong section is noticed by its size.
  void write_pictures() {
    const std::string guide = program / "guide";
    fixtures::write_file(guide + "/video_cover.png", fixtures::picture_bytes("png", 640, 360));
    for (int i = 0; i < 5; ++i)
      fixtures::write_file(guide + "/F" + std::string(1, static_cast<char>('A' + i)) + ".gif",
                           fixtures::picture_bytes("gif", 41 + i, 31 + i));
  }
};

TEST_F(ManualTest, VideoButtonFirstThenEachSectionWithItsPicture) {
  write_pictures();
  start();
  EXPECT_EQ(content_of(app::wg_txt_manual), expected_manual({true, true, true, true, true}));
  // FA.gif belongs to section 1 ... FE.gif to section 5.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(tk::call({"image", "width", app::guide_image_name(i)}), std::to_string(41 + i));
    EXPECT_EQ(tk::call({"image", "height", app::guide_image_name(i)}), std::to_string(31 + i));
  }
  EXPECT_EQ(tk::cget(app::wg_btn_video1, "-image"), app::wg_btn_guide_img);
  // The 640x360 cover is shown at half its size, 320x180.
  EXPECT_EQ(tk::call({"image", "width", app::wg_btn_guide_img}), "320");
  EXPECT_EQ(tk::call({"image", "height", app::wg_btn_guide_img}), "180");
  EXPECT_EQ(tk::cget(app::wg_btn_video1, "-compound"), "bottom");
  EXPECT_EQ(tk::cget(app::wg_btn_video1, "-text"), "点击打开使用简介视频");
  // "Button" is the class of the classic Tk button; a themed one would answer "TButton".
  EXPECT_EQ(tk::call({"winfo", "class", app::wg_btn_video1}), "Button");
  EXPECT_TRUE(boxes.boxes.empty());

  std::vector<std::string> opened;
  // The opener is replaced before the press, so the address is recorded here and no browser is
  // started.
  app::set_url_opener([&](const std::string& url) { opened.push_back(url); });
  tk::call({app::wg_btn_video1, "invoke"});
  EXPECT_EQ(opened, std::vector<std::string>{app::URL_Guide_Video});
}

TEST_F(ManualTest, MissingOrUnreadablePicturesLeaveTheText) {
  write_pictures();
  // Three ways for a picture to fail: FC.gif holds no image data, FE.gif is missing and the cover
  // is empty. Sections 3 and 5 therefore lose their image markers, while the button keeps its
  // caption and command.
  fixtures::write_file(program / "guide/FC.gif", "this is no picture");
  platform::remove_file(program / "guide/FE.gif");
  fixtures::write_file(program / "guide/video_cover.png", "");
  start();
  EXPECT_EQ(content_of(app::wg_txt_manual), expected_manual({true, true, false, true, false}));
  EXPECT_EQ(tk::cget(app::wg_btn_video1, "-image"), "");
  EXPECT_EQ(tk::cget(app::wg_btn_video1, "-text"), "点击打开使用简介视频");
  EXPECT_EQ(tk::cget(app::wg_btn_video1, "-command"), "Fn_OpenGuideVideo");
}

TEST_F(ManualTest, NoGuideFolderStillStarts) {
  start();
  EXPECT_EQ(content_of(app::wg_txt_manual), expected_manual({false, false, false, false, false}));
}

TEST_F(ManualTest, TextsAreReadOnlyAndScroll) {
  write_pictures();
  start();
  tk::call({ui::MainNoteBook, "select", ui::ManualTab});
  tk::update();
  // The manual tab is selected before the first round, and each round ends by selecting the About
  // tab, so each text is on screen while it is tested.
  for (const auto& [text, scroll] : {std::pair{app::wg_txt_manual, app::wg_txt_manual_VScroll1},
                                     std::pair{app::wg_txt_about, app::wg_txt_about_VScroll1}}) {
    const std::string before = content_of(text);
    EXPECT_EQ(tk::cget(text, "-state"), "disabled");
    // Forced focus lets the generated keys reach the text even when the window does not hold the
    // display's focus.
    tk::call({"focus", "-force", text});
    tk::update();
    for (const char* key : {"<KeyPress-a>", "<KeyPress-BackSpace>", "<KeyPress-Delete>", "<KeyPress-Return>"})
      tk::call({"event", "generate", text, key});
    // A disabled Tk text ignores "insert" without raising an error, so this call must leave the
    // content unchanged as well.
    tk::call({text, "insert", "1.0", "typed"});
    tk::update();
    EXPECT_EQ(content_of(text), before) << text;

    // The scroll bar moves the text, and the text tells the bar where it is.
    tk::call({"eval", tk::cget(scroll, "-command") + " moveto 1.0"});
    tk::update();
    // "yview" gives the visible part as two fractions. A first value above 0 means that the top
    // has scrolled away, which needs a text longer than its window; the bar must report the same
    // pair.
    auto view = tk::call_list({text, "yview"});
    ASSERT_EQ(view.size(), 2u);
    EXPECT_GT(std::stod(view[0]), 0.0) << text;
    EXPECT_EQ(tk::call_list({scroll, "get"}), view) << text;
    tk::call({ui::MainNoteBook, "select", ui::AboutTab});
    tk::update();
  }
}

TEST_F(ManualTest, AboutTextNamesVersionCounterAndReleases) {
  start();
  const std::string all = tk::call({app::wg_txt_about, "get", "1.0", "end - 1 chars"});
  EXPECT_EQ(all, app::about_text());
  // Tcl's split keeps an empty element for each empty line, so the indexes below are true line
  // numbers counted from 0.
  auto lines = tk::split_list(tk::call({"split", all, "\n"}));
  // The checks below reach up to lines[14], so a shorter text has to stop the test here.
  ASSERT_GT(lines.size(), 15u);
  EXPECT_EQ(lines[0], "Tamsel重复文件清理软件");
  EXPECT_EQ(lines[1], "    软件版本：1.7");
  EXPECT_EQ(lines[2], "    发布时间：2024年6月");
  // The remainder: every line but the sixth and twelfth is indented.
  for (size_t k = 1; k + 2 < lines.size(); ++k) {
    const std::string& l = lines[k + 2];
    if (k == 6) EXPECT_EQ(l.rfind("★", 0), 0u) << l;
    else if (k == 12) EXPECT_EQ(l, "软件发布信息：");
    else EXPECT_EQ(l.rfind("    ", 0), 0u) << k << ": " << l;
  }
  EXPECT_EQ(lines[3 + 6], "    " + app::CounterURL_Run1);
  EXPECT_NE(lines[3 + 2].find(app::URL_Homepage), std::string::npos);
  // Releases newest first, their months in one column; the text ends after
  // the last release without a line break.
  std::vector<std::string> versions;
  for (const auto& l : lines)
    if (l.rfind("    Ver", 0) == 0) {
      // The prefix "    Ver" takes 7 bytes, and the version runs up to the next space. In "
      // Ver1.0    2020年" that gives "1.0", with the year starting at byte 14; a longer version
      // such as 1.5.1 must be followed by fewer spaces to keep that column.
      versions.push_back(l.substr(7, l.find(' ', 7) - 7));
      EXPECT_EQ(l.substr(14, 4), "20" + l.substr(16, 2)) << l;
    }
  EXPECT_EQ(versions, (std::vector<std::string>{"1.7", "1.6", "1.5.1", "1.5", "1.4.1", "1.4", "1.3", "1.2.5", "1.2.4",
                                                "1.2.3", "1.2.2", "1.2.1", "1.2.0", "1.1", "1.0"}));
  // A line break after the last release would make the split end in an empty element, and this
  // comparison would fail.
  EXPECT_EQ(lines.back(), "    Ver1.0    2020年 9月：首次发布");
}

}  // namespace

// The drive row lists "/" and the mount points of the other real disks
// (platform::drive_mounts); the manual's drive item says so and claims no
// root alone.
TEST(ManualText, DriveItemSaysWhatTheDriveRowLists) {
  const std::string first = app::manual_sections().at(0);
  // The item is cut from its " b) " mark up to the next line break, so words in neighbouring items
  // cannot satisfy or spoil the checks.
  const size_t b = first.find(" b) ");
  ASSERT_NE(b, std::string::npos);
  const std::string item = first.substr(b, first.find('\n', b) - b);
  EXPECT_NE(item.find("“/”"), std::string::npos) << item;
  EXPECT_NE(item.find("挂载点"), std::string::npos) << item;
  EXPECT_EQ(item.find("只有"), std::string::npos) << item;
}
