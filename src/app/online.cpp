/*
 * Fetches a version reply over HTTPS, adds a notebook tab when its date is newer than this
 * program's, and opens fixed web addresses in the browser. The start-up routine first calls the
 * counter address, unless in development mode, and then runs the version check, which ends quietly
 * on failure. Browser failures, in contrast, are shown as warnings. The new tab's button reaches
 * the homepage through a Tk command name, so the commands must be registered before it is pressed.
 */
#include "app/online.h"

#include <charconv>

#include "app/version.h"
#include "platform/https.h"
#include "platform/platform.h"
#include "tk/tk.h"
#include "ui/launcher.h"
#include "ui/tab_conf.h"
#include "ui/window.h"

namespace app {

using namespace ui;
namespace {

// While empty, addresses go to the platform's launcher; once set, it takes every address instead
// and no warning is shown here.
UrlOpener g_url_opener;

bool is_utf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra;
    uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
    else return false;
    // A sequence cut off by the end of the text is refused before its bytes are read: E4 BD alone
    // has extra = 2, and 0 + 2 >= 2.
    if (i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    // The table is indexed by the number of continuation bytes: C0 AF decodes to 0x2F, below the
    // 0x80 that a two-byte form must reach, so it is refused.
    if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A decimal integer with white space allowed around it, as the version page
// writes its date.
std::optional<int64_t> read_integer(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && is_blank(text[b])) ++b;
  while (e > b && is_blank(text[e - 1])) --e;
  // std::from_chars accepts a minus sign but no plus, so the plus is skipped here.
  if (b < e && text[b] == '+') ++b;
  if (b == e) return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data() + b, text.data() + e, v);
  // Overflow gives an error code, and stopping before the end means trailing text: "12x" yields
  // nothing rather than 12.
  if (ec != std::errc() || end != text.data() + e) return std::nullopt;
  return v;
}

void open_in_browser(const std::string& url) {
  if (g_url_opener) {
    g_url_opener(url);
    return;
  }
  const std::string head = "无法在浏览器中打开：\n" + url + " 。\n";
  using Outcome = platform::OpenResult::Outcome;
  platform::OpenResult r = platform::open_url(url);
  switch (r.outcome) {
    case Outcome::Started:
      // The launcher started but may still fail later, so the callback holds its own copies of the
      // texts instead of references to locals.
      ui::when_launch_fails(r.launch, [head, launcher = r.launcher] {
        tk::show_warning("无法打开网页", head + "用来打开网页的程序 " + launcher + " 未能打开它，可能没有可用的浏览器。");
      });
      return;
    case Outcome::LauncherMissing:
      tk::show_warning("无法打开网页", head + "找不到用来打开网页的程序 " + r.launcher + "，请安装 xdg-utils。");
      return;
    case Outcome::LauncherFailed:
      tk::show_warning("无法打开网页", head + "用来打开网页的程序 " + r.launcher + " 无法启动。");
      return;
  }
}

void add_new_version_tab(const VersionReply& v) {
  tk::call({"ttk::frame", NewVerTab, "-borderwidth", 1, "-relief", "sunken"});
  tk::call({MainNoteBook, "add", NewVerTab, "-text", "  ** 发现新版本，请尽快更新 **  "});
  tk::call({"ttk::label", Ver_lbl, "-text",
            "在用版本：" + Version_Current + "  ->  新版本：" + v.name + "，新版发布时间：" + v.date_text, "-font",
            tk::font(Font_Label, Font_Label_Size)});
  tk::call({"place", Ver_lbl, "-x", 10, "-y", 10});
  tk::call({"ttk::button", Update_btn, "-width", 20, "-text", "访问官网下载新版本", "-state", "normal", "-command",
            "Fn_OpenHomepage"});
  tk::call({"place", Update_btn, "-x", 10, "-y", 40});
}

}  // namespace

// Expects "name,date" with optional further fields, which are ignored. For "2.1,20240105,x" the
// commas are at 3 and 12, so the date text is the 12 - 3 - 1 = 8 characters from position 4. The
// date text keeps any blanks for display; only the number is parsed without them.
std::optional<VersionReply> parse_version_reply(const std::string& body) {
  if (!is_utf8(body)) return std::nullopt;
  size_t first = body.find(',');
  if (first == std::string::npos) return std::nullopt;
  size_t second = body.find(',', first + 1);
  VersionReply v;
  v.name = body.substr(0, first);
  v.date_text = body.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  auto date = read_integer(v.date_text);
  if (!date) return std::nullopt;
  v.date = *date;
  return v;
}

// The reply's body is dropped; an exception counts as failure, so none derived from std::exception
// reaches the caller.
bool Fn_OpenCounter(const std::string& counter_url) {
  try {
    return platform::https_get(counter_url).ok;
  } catch (const std::exception&) {
    return false;
  }
}

void Fn_GetNewVersion() {
  try {
    // With the tab already present, a repeated check returns before any request is made.
    if (tk::exists(NewVerTab)) return;
    platform::HttpsReply reply = platform::https_get(URL_Version);
    if (!reply.ok) return;
    auto v = parse_version_reply(reply.body);
    // An equal date counts as current, so only a strictly later one adds the tab.
    if (!v || v->date <= VersionReleaseDate) return;
    add_new_version_tab(*v);
  } catch (const std::exception&) {
    // The check ends quietly; a half-built tab goes again.
    try {
      // The failure may have come from Tk itself, hence the test for a running interpreter before
      // asking about the tab.
      if (tk::initialised() && tk::exists(NewVerTab)) tk::call({"destroy", NewVerTab});
    } catch (const std::exception&) {
    }
  }
}

void Fn_Online_AtStart(int DevMode) {
  if (DevMode != 1) Fn_OpenCounter(CounterURL_Run1);
  Fn_GetNewVersion();
}

void Fn_OpenHomepage() { open_in_browser(URL_Homepage); }
void Fn_OpenPayPal() { open_in_browser(URL_PayPal); }
void Fn_OpenGuideVideo() { open_in_browser(URL_Guide_Video); }

void register_online_commands() {
  tk::command("Fn_OpenHomepage", [](const std::vector<std::string>&) { Fn_OpenHomepage(); });
  tk::command("Fn_OpenPayPal", [](const std::vector<std::string>&) { Fn_OpenPayPal(); });
  tk::command("Fn_OpenGuideVideo", [](const std::vector<std::string>&) { Fn_OpenGuideVideo(); });
}

void set_url_opener(UrlOpener opener) { g_url_opener = std::move(opener); }

}  // namespace app
