/*
 * Takes the program from nothing to a ready window: it gathers the machine's facts into a fresh
 * Session, loads the catalogue, builds the window and its tabs, fills the lists and lastly starts
 * the online requests. g_session is the state shared here; the helpers and build_window
 * dereference it unchecked, so startup must create it first. A failure met before Tk is running is
 * kept as text and shown once a window exists, after which startup returns 1. run_program adds the
 * main loop, while teardown closes the window and the catalogue but leaves g_session in place.
 */
#include "app/startup.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "ui/window.h"
#include "ui/layout.h"
#include "app/online.h"
#include "app/session.h"
#include "app/tab_manual.h"
#include "app/tabs.h"
#include "ui/browse.h"
#include "ui/causes.h"
#include "catalog/catalog.h"
#include "catalog/maintenance.h"
#include "catalog/settings.h"
#include "ui/statuslog.h"
#include "ui/emptydir_tab.h"
#include "app/version.h"
#include "platform/platform.h"
#include "ui/review_tab.h"
#include "ui/scan_run.h"
#include "tk/tk.h"
#include "ui/settings_tab.h"
#include "ui/tabs.h"

// The picture's bytes are linked in from elsewhere. An extern array without a bound has no sizeof,
// so its length comes as a second symbol.
extern const unsigned char res_tamseldonate[];
extern const std::size_t res_tamseldonate_size;

namespace app {

using namespace ui;

namespace {

const char* const kIconFile = "tamsel_icon.png";

// The running window's session. A start replaces it; the handlers reach the
// state that is current when they run.
std::unique_ptr<Session> g_session;

// Written at every start, so a damaged or missing picture mends itself.
bool write_donation_picture() {
  // Binary mode keeps the bytes unchanged on systems that translate line ends; trunc drops the
  // previous content.
  std::ofstream out(g_session->program.donate_File, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(res_tamseldonate), static_cast<std::streamsize>(res_tamseldonate_size));
  // Closing flushes the buffer, so a write that fails only now, as on a full disk, still shows in
  // the stream state returned next.
  out.close();
  return static_cast<bool>(out);
}

// The start-up message with the cause it failed of, in the window's words.
std::string told(const catalog::LoadFailure& f) {
  // An empty failure gives an empty text, which startup reads as "nothing went wrong". Otherwise
  // an SQLite code takes precedence over a system error number, and with neither the message
  // stands alone.
  if (f.empty()) return {};
  if (f.sqlite_code != 0) return f.message + "\n" + ui::sqlite_cause(f.sqlite_code);
  if (f.sys_errno != 0) return f.message + "\n" + ui::errno_cause(f.sys_errno);
  return f.message;
}

// Needs g_session to exist. It must run before the catalogue load, because the catalogue, picture
// and icon paths all start from TamselFilePath.
void set_program_values(const StartOptions& opts) {
  g_session->program.DevMode = 0;
  g_session->program.systemtype = platform::systemtype();
  g_session->program.int_CPU_Core = platform::processor_count();
  g_session->program.list_disk = ui::Fn_Get_disklist();
  std::sort(g_session->program.list_disk.begin(), g_session->program.list_disk.end());
  g_session->program.TamselFilePath = opts.program_folder.empty() ? platform::program_folder() : platform::real_path(opts.program_folder);
}

}  // namespace

// A 1000x700 window on a 1920x1080 screen gives "1000x700+460+190". On a 1365 wide screen, left is
// 182.5, cut to 182. A window wider than the screen gives a negative offset, written as "+-100",
// which Tk takes as 100 pixels beyond the left edge.
std::string centred_geometry(int screenwidth, int screenheight, int w, int h) {
  // Real-number division, then cut toward zero as "%d" does.
  int left = static_cast<int>((screenwidth - w) / 2.0);
  int top = static_cast<int>((screenheight - h) / 2.0);
  // Four ints of at most 11 characters, three separators and the final zero need 48 bytes, so the
  // text fits.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%dx%d+%d+%d", w, h, left, top);
  return buf;
}

// Needs tk::init to have run and TamselFilePath to be set, since the icon is looked up in that
// folder.
void build_window() {
  int screenwidth = static_cast<int>(tk::call_int({"winfo", "screenwidth", RootWindow}));
  int screenheight = static_cast<int>(tk::call_int({"winfo", "screenheight", RootWindow}));
  tk::call({"wm", "geometry", RootWindow, centred_geometry(screenwidth, screenheight, width, height)});
  tk::call({"wm", "resizable", RootWindow, 0, 0});
  // An executable cannot serve as an icon source here: the icon is a picture
  // beside the program. Without it the window keeps the system's default.
  std::string icon = platform::join(g_session->program.TamselFilePath, kIconFile);
  if (load_photo("tamsel_icon", icon)) {
    // With -default the icon also applies to toplevel windows created later.
    tk::call({"wm", "iconphoto", RootWindow, "-default", "tamsel_icon"});
  }
  g_session->program.str_wg_title = "Tamsel重复文件清理软件 V" + Version_Current;

  layout::apply_styles();
}

// Makes the tabs as empty frames; the build_..._tab functions fill them later, so this must run
// before them.
void build_notebook() {
  tk::call({"ttk::notebook", MainNoteBook, "-height", ww_Notebook_height, "-width", 985});
  // The order here is the tab order, counted from 0: the guide is tab 0, the manual tab 7 and
  // About tab 8.
  const std::pair<const std::string*, const char*> tabs[] = {
      {&GuideTab, "  ★ 向导  "},        {&MainTab, "  1、目录选取  "},   {&DBTab, "  2、文件扫描  "},
      {&CleanTab, "  3、重复处理  "},    {&EmptyDirTab, "  空目录清理  "}, {&LogTab, "  操作记录  "},
      {&ConfTab, "  软件设置、捐助  "}, {&ManualTab, "  使用简介  "},     {&AboutTab, "  软件信息  "}};
  for (const auto& [frame, caption] : tabs) {
    tk::call({"ttk::frame", *frame, "-borderwidth", 1, "-relief", "sunken"});
    tk::call({MainNoteBook, "add", *frame, "-text", caption});
  }
  tk::call({"pack", MainNoteBook});
  // The status label is tied to this variable by -textvariable, so setting the variable is enough
  // to change the text shown.
  ui::label_Status_BarVar.set("就绪");
  tk::call({"ttk::frame", frame_Status, "-width", Ww_Frame_Status_width, "-height", 32, "-relief", "raised",
            "-borderwidth", 1});
  layout::place(frame_Status, 0, Ww_Frame_Status_y);
  layout::label(label_Status_Bar_title, "状态：", Ww_Status_Text_Size, Ww_Frame_Status_Label_x, Ww_Frame_Status_info_y);
  tk::call({"ttk::label", label_Status_Bar, "-textvariable", ui::label_Status_BarVar.name(), "-font",
            tk::font(Font_Label, Ww_Status_Text_Size)});
  layout::place(label_Status_Bar, Ww_Frame_Status_Text_x, Ww_Frame_Status_info_y);
}

int startup(const StartOptions& opts) {
  // The new Session is built before the old one is destroyed. References obtained from an earlier
  // session() call are invalid from here on.
  g_session = std::make_unique<Session>();
  set_program_values(opts);

  const std::string load_failure = told(catalog::Fn_DB_load(g_session->catalog, g_session->program.TamselFilePath));
  std::string SystemFailMsg = load_failure;
  const std::string UserFilePath = opts.home_folder.empty() ? platform::home_folder() : platform::real_path(opts.home_folder);
  g_session->program.video_File = platform::join(platform::join(g_session->program.TamselFilePath, "guide"), "video_cover.png");
  g_session->program.donate_File = platform::join(g_session->program.TamselFilePath, "tamseldonate.gif");

  if (!platform::is_folder(g_session->program.TamselFilePath)) {
    // An empty answer from make_folder counts as success.
    if (platform::make_folder(g_session->program.TamselFilePath).empty())
      SystemFailMsg.clear();
    else
      SystemFailMsg = "无法创建数据目录！\n请检查 " + g_session->program.TamselFilePath + " 目录的写入权限。";
  }
  // A later failure overwrites an earlier one, so the warning box tells one cause, not a list.
  if (!write_donation_picture())
    SystemFailMsg = "无法创建数据文件！\n请检查 " + g_session->program.TamselFilePath + " 目录的写入权限。";
  if (!g_session->catalog.conn.is_open()) {
    // No schema without a catalogue: the reason it did not open stands,
    // whatever the steps between recorded.
    SystemFailMsg = load_failure;
  } else {
    // Handlers are tried in order, so the one for DbError must stay ahead of the general one to
    // keep its more precise message.
    try {
      catalog::Fn_DB_Initial(g_session->catalog.conn);
    } catch (const catalog::DbError& e) {
      SystemFailMsg = told(catalog::catalogue_failure(e, g_session->catalog.DB_File, g_session->program.TamselFilePath));
    } catch (const std::exception& e) {
      // No catalogue error: nothing says the file is damaged.
      SystemFailMsg = "数据库初始失败！\n" + ui::exception_cause(e);
    }
  }
  g_session->state.browser.current_path.clear();
  g_session->state.browser.current_contentPath.clear();
  // The upper limit for readers is never below 4: 2 processors give 4, 16 give 16.
  g_session->program.int_ReadCoreMax = g_session->program.int_CPU_Core < 4 ? 4 : g_session->program.int_CPU_Core;

  tk::init("tamseldupfilekiller");
  // Every text of the window is Simplified Chinese: Tk's own dialogs (message
  // boxes, the folder chooser) follow it, whatever the process locale says.
  tk::call({"::msgcat::mclocale", "zh_cn"});
  build_window();
  // Handed over as a callback, so the ui layer can trigger this counter without including anything
  // from app/.
  g_session->state.count_catalogue = [] { return Fn_OpenCounter(CounterURL_DB_Initial); };
  // Settings are loaded only when nothing has failed, as the catalogue may not be open otherwise.
  if (SystemFailMsg.empty()) ui::Fn_Conf_Set(g_session->state);
  build_notebook();
  // The only exit on failure. It comes after Tk and the window are up, because the message box
  // needs them, and before any handler is registered.
  if (!SystemFailMsg.empty()) {
    tk::show_warning("系统错误", SystemFailMsg);
    tk::call({"destroy", RootWindow});
    return 1;
  }

  // Handlers become Tcl commands before any widget names them.
  ui::register_browse_commands(g_session->state);
  ui::register_scan_commands(g_session->state);
  ui::register_review_commands(g_session->state);
  ui::register_emptydir_commands(g_session->state);
  ui::register_settings_commands(g_session->state);
  register_online_commands();

  // The builders need the frames from build_notebook and the commands registered above.
  build_guide_tab();
  build_main_tab(g_session->state);
  build_db_tab();
  build_clean_tab();
  build_conf_tab(g_session->state);
  build_emptydir_tab(g_session->state);
  ui::build_log_tab(g_session->state);
  build_manual_tab(g_session->program.video_File, g_session->program.TamselFilePath);
  build_about_tab();

  // Filling the lists comes after all builders, once the widgets that show them exist.
  ui::Listbox_dir_reload(g_session->state, UserFilePath);
  ui::Listbox_Content_reload(g_session->state, UserFilePath);
  ui::DBMark_reload(g_session->state);
  ui::treeview_clean_MasterPath_GoHome(g_session->state);
  ui::Fn_DB_Info(g_session->state);
  ui::Fn_Status_Update("准备就绪！");

  // Runs last, so a new-version tab is added behind the nine tabs already in the notebook.
  if (opts.network) Fn_Online_AtStart(g_session->program.DevMode);
  return 0;
}

// Still returns the Session after teardown, since that does not reset g_session; only a missing
// first start throws.
Session& session() {
  if (!g_session) throw std::logic_error("no session: start-up has not run");
  return *g_session;
}

// The window goes first, so no widget handler can run against a released catalogue. Without a
// session only Tk is shut down.
void teardown() {
  tk::shutdown();
  if (g_session) catalog::release_catalogue(g_session->catalog);
}

// A non-zero status skips the main loop, as startup has then already destroyed the root window.
int run_program() {
  int rc = startup(StartOptions{});
  if (rc != 0) return rc;
  tk::main_loop();
  return 0;
}

}  // namespace app
