// The program's version, as the title, the About text and the version check show it.
#pragma once

#include <cstdint>
#include <string>

namespace app {

inline const std::string Version_Current = "1.7";
inline const std::string Version_Date = "2024年6月";
inline const int64_t VersionReleaseDate = 20240620;

}  // namespace app
