// The builders of the program's own tabs; the others are in ui/tabs.h.
#pragma once

#include <string>

namespace app {

void build_guide_tab();     // tab 0
// tab 7, with the video cover and the pictures of the guide folder under TamselFilePath
void build_manual_tab(const std::string& video_File, const std::string& TamselFilePath);
void build_about_tab();     // tab 8

}  // namespace app
