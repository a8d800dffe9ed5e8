// Online services: usage counters, the version check and the browser links.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ui/window.h"

namespace app {

// The maker has no site yet: every address lies under the reserved domain
// ".invalid", which never resolves, so nothing is sent to anyone.
inline const std::string URL_Homepage = "https://www.tamsel.invalid/";
inline const std::string URL_Version = URL_Homepage + "tamselver.html";
inline const std::string CounterURL_Run1 = "https://counter.tamsel.invalid/tamseldupfilekiller/run";
inline const std::string CounterURL_DB_Initial = "https://counter.tamsel.invalid/tamseldupfilekiller/db-initial";
inline const std::string URL_Guide_Video = "https://video.tamsel.invalid/tamseldupfilekiller-guide";
// Shown in the About text only.
inline const std::string About_Feedback_Mail = "feedback@tamsel.invalid";
inline const std::string About_Comments_URL = "https://counter.tamsel.invalid/tamseldupfilekiller/comments";

// The tenth tab, added only when the version page names a later release.
inline const std::string NewVerTab = ui::MainNoteBook + ".newVerTab";
inline const std::string Ver_lbl = NewVerTab + ".ver_lbl";
inline const std::string Update_btn = NewVerTab + ".update_btn";

// Requests a counter page and reads its whole reply. True means "Done", false
// "Failed"; nothing is thrown and nothing is shown.
bool Fn_OpenCounter(const std::string& counter_url);
// Reads the version page and adds the new-version tab on a later release date.
void Fn_GetNewVersion();
// The end of start-up: the every-start counter (unless DevMode is 1), then the
// version check.
void Fn_Online_AtStart(int DevMode);

// Browser links (button commands).
void Fn_OpenHomepage();
void Fn_OpenPayPal();
void Fn_OpenGuideVideo();

// Registers the browser links as Tcl commands.
void register_online_commands();

// The first two fields of a version reply, as received, with the second read
// as a number.
struct VersionReply {
  std::string name;
  std::string date_text;
  int64_t date = 0;
};
// Nothing when the reply is not UTF-8, has no comma or no integer date.
std::optional<VersionReply> parse_version_reply(const std::string& body);

// Where browser links go; tests record them instead of starting a browser.
using UrlOpener = std::function<void(const std::string& url)>;
void set_url_opener(UrlOpener opener);  // empty function: the system's browser

}  // namespace app
