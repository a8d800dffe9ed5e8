/*
 * Fills the manual and About tabs, two scrollable texts the user cannot edit. create_text makes
 * each widget disabled; the builders switch it to normal for their text inserts, because Tk
 * ignores inserts into a disabled text, and then lock it again. The wording comes from
 * manual_sections and about_text, which touch no widget. build_about_tab recognises release lines
 * by their leading characters, so it depends on the exact indents and padding that about_text and
 * release produce.
 */
#include "app/tab_manual.h"

#include <fstream>
#include <iterator>

#include "app/online.h"
#include "app/tabs.h"
#include "app/version.h"
#include "platform/platform.h"
#include "tk/tk.h"
#include "ui/layout.h"
#include "ui/window.h"

namespace app {

using namespace ui;
namespace {

// Layout and marker at once: build_about_tab searches for this indent, and its fixed count of 8
// characters assumes a width of four.
const std::string kIndent = "    ";

// Expects the frame `tab` to exist already and to be the parent of both widgets, which share its
// grid.
void create_text(const std::string& text, const std::string& scroll, const std::string& tab) {
  // The text reports its view to the scroll bar through -yscrollcommand, and the bar moves the
  // text through -command. Each nested Word forms a single Tcl argument holding a two-word
  // command.
  tk::call({"text", text, "-relief", "flat", "-spacing1", 6, "-spacing2", 6, "-padx", 10, "-pady", 10, "-font",
            tk::font(Font_Label, Ww_Frame_About_fontsize), "-height", 25, "-width", 118, "-borderwidth", 0,
            "-state", "disabled", "-yscrollcommand", tk::Word{tk::Word(scroll), tk::Word("set")}});
  tk::call({"grid", text, "-row", 0, "-column", 0, "-sticky", "nsew"});
  tk::call({"ttk::scrollbar", scroll, "-orient", "vertical", "-command", tk::Word{tk::Word(text), tk::Word("yview")}});
  tk::call({"grid", scroll, "-row", 0, "-column", 1, "-sticky", "ns"});
  // CJK fonts are taller than the fonts this layout was drawn for: 25 lines
  // would reach below the tab, hiding the last lines and the scroll bar's
  // lower end. Weights let the grid shrink the text to the tab instead.
  tk::call({"grid", "rowconfigure", tab, 0, "-weight", 1});
  // Only column 0 gets a weight; the scroll bar's column keeps the default 0 and so its natural
  // width.
  tk::call({"grid", "columnconfigure", tab, 0, "-weight", 1});
}

// Gives one line of the release list: indent, version column, month, changes.
std::string release(const std::string& version, const std::string& month, const std::string& changes) {
  std::string v = "Ver" + version;
  // Pads to 10 characters: "Ver1.7" gains four blanks, "Ver1.5.1" two. resize also cuts, so a
  // version of more than 7 characters would lose its end. build_about_tab repeats this 10 when it
  // tags the column.
  v.resize(10, ' ');
  return kIndent + v + month + "：" + changes;
}

}  // namespace

// Index 3 gives "guide_img_D", the image read from FD.gif.
std::string guide_image_name(int index) { return "guide_img_" + std::string(1, static_cast<char>('A' + index)); }

// Adjacent literals join into one string and only a comma ends a section. A dropped comma would
// merge two sections and leave fewer than the five that build_manual_tab indexes without a check.
std::vector<std::string> manual_sections() {
  // Parentheses matter: with braces, 32 and '-' would be taken as a list of two characters instead
  // of a count and a fill.
  const std::string rule(32, '-');
  return {
      "\n\n\n" + rule + "\n  使用说明：（三步清理重复文件）\n" + rule + "\n\n"
      "1、第一步：设定要搜索重复文件的目录\n"
      " a) 打开“1、目录选取”标签页；\n"
      " b) 选择存储盘符（本系统列出根目录“/”和其他实际磁盘的挂载点）；\n"
      " c) 在右侧的“目录内容：”列表中选中要查找重复文件的目录，点击列表右上方的“设为分析目录”；\n"
      " d) 已经扫描过的目录会显示容量、文件数量、重复文件数量等统计信息；\n"
      " e) 两个列表中的目录都可以双击打开。",

      "2、第二步：扫描已选取的目录\n"
      " a) 打开“2、文件扫描”标签页；\n"
      " b) 在已标记目录列表中选取目录（按住Ctrl可多选），点击“扫描所选”开始扫描，点击“扫描全部”则扫描全部已标记目录；\n"
      " c) 窗口底部的状态栏显示扫描进度，所需时间取决于目录中文件的数量和大小，点击“停止扫描”可以随时停止；\n"
      " d) 扫描完成后，列表中显示目录的容量，以及重复文件的数量和容量。",

      "3、第三步：浏览重复文件，选取要清理的文件删除或归档\n"
      " a) 打开“3、重复处理”标签页；\n"
      " b) 在主目录列表中选择目录，双击或按回车键进入子目录，按左方向键或退格键返回上一级目录；\n"
      " c) 第一次打开较大的目录时统计需要一些时间，以后再打开时使用缓存，速度较快；\n"
      " d) 下方的文件清单列出重复文件及其所在目录，同一校验码的文件排在一起；\n"
      " e) 右侧的相关目录列表列出存有这些文件副本的目录，以及其中重复文件的数量和容量；\n"
      " f) 选择一个相关目录后，文件清单只列出主目录和该相关目录中的重复文件；\n"
      " g) 用“快捷选→”后面的按钮快速选取文件，按住Ctrl再单击鼠标可以逐个添加或取消；\n"
      " h) 然后点击“删除已选”或“归档已选”，弹出的窗口显示处理结果，每个文件的详细结果见“操作记录”标签页；\n"
      " i) 主目录既可以是要保留文件的目录，也可以是要清理文件的目录，请根据需要选择。",

      "4、操作记录\n"
      " a) 读取目录、扫描文件和生成校验码时遇到的问题（如目录无法打开、文件无法读取）都记录在这个标签页；\n"
      " b) 删除文件、归档文件和删除空目录时，逐个列出每个文件或目录的处理结果。",

      "5、软件设置\n"
      " a) “清空数据库”清除全部已标记目录和扫描数据，相当于重置软件，请慎用；\n"
      " b) 使用一段时间后，可以用“数据库整理压缩”整理数据库占用的空间；\n"
      " c) 数据库信息显示数据文件所在的位置和大小；\n"
      " d) 最小处理文件尺寸用于过滤较小的重复文件，下一行是快捷输入按钮；\n"
      " e) 归档目录用于存放归档的重复文件，文件名相同时自动加上编号001至999。",
  };
}

std::string about_text() {
  const std::string i8 = kIndent + kIndent;
  std::string t = "Tamsel重复文件清理软件\n" + kIndent + "软件版本：" + Version_Current + "\n" + kIndent + "发布时间：" +
                  Version_Date;
  // Each entry becomes one line, except releases 1.2.0 and 1.1: they pass empty changes and append
  // their details as extra lines indented by eight blanks, the second pattern build_about_tab
  // looks for.
  const std::vector<std::string> lines = {
      kIndent + "本软件可免费使用。",
      kIndent + "对安装或使用本软件造成的任何后果，作者不承担任何责任。",
      kIndent + "软件发布网站：" + URL_Homepage,
      kIndent + "软件建议和反馈：" + About_Feedback_Mail,
      kIndent,
      "★本软件不收集任何用户信息，仅在每次启动时访问以下网址，用于统计所有用户的运行次数：",
      kIndent + CounterURL_Run1,
      kIndent + "统计结果仅供参考；不希望本软件访问该网址的用户，可以在系统防火墙中禁止本软件访问互联网。",
      kIndent + "★如需查看总运行次数，或提出问题和建议，请访问以下网址并留言：",
      kIndent + About_Comments_URL,
      kIndent,
      "软件发布信息：",
      release("1.7", "2024年06月",
              "新增空目录扫描和删除；归档文件重名时自动加上编号001至999；提升处理速度；兼容旧版本的扫描数据"),
      release("1.6", "2024年06月", "界面优化；提升处理速度；可同时扫描多个目录；改进多核设置；新增使用简介视频"),
      release("1.5.1", "2022年02月", "新增单核与多核切换设置；机械硬盘建议使用单核"),
      release("1.5", "2022年02月", "支持多处理器并行处理，大幅提升重复文件查找速度"),
      release("1.4.1", "2021年11月", "修正归档目录不存在时的问题"),
      release("1.4", "2021年11月", "新增向导标签页；新增卸载功能；问题修正"),
      release("1.3", "2021年03月", "新增快速选取非首位重复文件；新增新版本提示标签页"),
      release("1.2.5", "2021年01月", "故障清理；速度和界面优化；首个macOS版本"),
      release("1.2.4", "2020年12月", "问题修正"),
      release("1.2.3", "2020年12月", "修正意外退出的问题；减少内存占用；提升速度"),
      release("1.2.2", "2020年11月", "提升速度"),
      release("1.2.1", "2020年11月", "修正扫描标签页偶尔显示异常的问题"),
      release("1.2.0", "2020年11月", "") + "\n" + i8 + "清理后无需重新扫描，列表即时更新；\n" + i8 +
          "默认处理所有大小的文件；\n" + i8 + "状态栏显示清理进度；\n" + i8 +
          "扫描标签页新增刷新按钮，清理后可更新目录统计信息；\n" + i8 + "文件大小以合适的单位显示",
      release("1.1", "2020年11月", "") + "\n" + i8 + "提升重复处理标签页的速度；\n" + i8 +
          "在主目录列表中按回车键进入目录，按退格键或左方向键返回上一级",
      release("1.0", "2020年 9月", "首次发布"),
  };
  // The line break goes in front of each entry, so the heading block needs none at its end and the
  // text does not finish with an empty line.
  for (const auto& l : lines) t += "\n" + l;
  return t;
}

// The frame ManualTab must exist. Content is added at the insert mark, which moves along behind
// it, so the order of the calls is the order on the page.
void build_manual_tab(const std::string& video_File, const std::string& TamselFilePath) {
  const std::vector<std::string> guide_txt_list = manual_sections();
  create_text(wg_txt_manual, wg_txt_manual_VScroll1, ManualTab);

  // A missing or unreadable picture leaves its place empty; the text stays.
  tk::Words video{"button", wg_btn_video1, "-text", "点击打开使用简介视频", "-font", tk::font("黑体", 14, "bold"),
                  "-command", "Fn_OpenGuideVideo"};
  // The cover is loaded at full size under a temporary name, then every second pixel each way is
  // copied: 1280x720 would become 640x360. Deleting the full image afterwards frees its pixels.
  if (load_photo("video_cover_full", video_File)) {
    tk::call({"image", "create", "photo", wg_btn_guide_img});
    tk::call({wg_btn_guide_img, "copy", "video_cover_full", "-subsample", 2, 2});
    tk::call({"image", "delete", "video_cover_full"});
    // The loop runs over plain literals, so the image name is spelled out here and must stay equal
    // to the value of wg_btn_guide_img. The picture is shown below the caption.
    for (const char* w : {"-image", "wg_btn_guide_img", "-compound", "bottom"}) video.push_back(w);
  }
  tk::call(video);
  // The text is still empty, so the button lands at its top, above the first section.
  tk::call({wg_txt_manual, "window", "create", "insert", "-window", wg_btn_video1});

  tk::call({wg_txt_manual, "configure", "-state", "normal"});
  const std::string guide_folder = platform::join(TamselFilePath, "guide");
  // The bound must match the number of sections. The same index picks the section, the file and
  // the image name: 0 stands for FA.gif and guide_img_A, 4 for FE.gif and guide_img_E.
  for (int guide_count = 0; guide_count < 5; ++guide_count) {
    tk::call({wg_txt_manual, "insert", "insert", guide_txt_list[static_cast<size_t>(guide_count)] + "\n"});
    const std::string file = std::string("F") + static_cast<char>('A' + guide_count) + ".gif";
    // A picture that cannot be loaded is skipped on its own; the section text and the spacing are
    // still inserted.
    if (load_photo(guide_image_name(guide_count), platform::join(guide_folder, file)))
      tk::call({wg_txt_manual, "image", "create", "insert", "-image", guide_image_name(guide_count)});
    tk::call({wg_txt_manual, "insert", "insert", "\n\n\n"});
  }
  tk::call({wg_txt_manual, "configure", "-state", "disabled"});
}

// Inserts the whole text first and then tags parts of it line by line, since the tags need
// existing character positions.
void build_about_tab() {
  create_text(wg_txt_about, wg_txt_about_VScroll1, AboutTab);
  const std::string TXT_Version = about_text();
  tk::call({wg_txt_about, "configure", "-state", "normal"});
  tk::call({wg_txt_about, "insert", "insert", TXT_Version});
  // Blanks line the release dates up only in a font whose letters are all
  // one width ("宋体" is, for Latin letters); give the version column one.
  const std::string fixed = tk::call({"font", "actual", "TkFixedFont", "-family"});
  // Same size as the rest of the text; only the family differs.
  tk::call({wg_txt_about, "tag", "configure", "release_column", "-font", tk::font(fixed, Ww_Frame_About_fontsize)});
  const long long lines = tk::call_int({wg_txt_about, "count", "-lines", "1.0", "end"});
  // Tk counts text lines from 1 and columns from 0, hence "1.0" for the very first character.
  for (long long line = 1; line <= lines; ++line) {
    const std::string start = std::to_string(line) + ".0";
    // Eight characters suffice for both patterns: indent plus "Ver" takes seven, a double indent
    // eight. On a shorter line the range runs on into the next one, which does no harm to the
    // comparison.
    const std::string head = tk::call({wg_txt_about, "get", start, start + " + 8 chars"});
    // rfind with position 0 tests only for a prefix. A release line gives 4 + 10 = 14 characters,
    // the indent and the padded version; a detail line gives its 8 blanks; other lines give 0 and
    // keep the normal font.
    size_t column = head.rfind(kIndent + "Ver", 0) == 0 ? kIndent.size() + 10 : head == kIndent + kIndent ? 8 : 0;
    if (column > 0)
      tk::call({wg_txt_about, "tag", "add", "release_column", start, start + " + " + std::to_string(column) + " chars"});
  }
  // Locks the text again, so the user can scroll it but not type into it.
  tk::call({wg_txt_about, "configure", "-state", "disabled"});
}

}  // namespace app
