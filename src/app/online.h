// Online services: usage counters and the version check.
#pragma once

#include <string>

namespace app {

inline const std::string CounterURL_DB_Initial = "https://counter.tamsel.invalid/db-initial";
inline const std::string CounterURL_Run1 = "https://counter.tamsel.invalid/run";
inline const std::string URL_PayPal = "https://donate.tamsel.invalid/";
inline const std::string URL_Version = "https://www.tamsel.invalid/version.txt";
inline const std::string URL_Homepage = "https://www.tamsel.invalid/";
inline const std::string URL_Guide_Video = "https://video.tamsel.invalid/guide";

bool Fn_OpenCounter(const std::string& url);
void Fn_GetNewVersion();

}  // namespace app
