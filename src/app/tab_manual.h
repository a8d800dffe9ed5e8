// The manual tab (sections with pictures, the guide-video button) and the
// About tab. Both texts are filled once at start-up and stay read-only.
#pragma once

#include <string>
#include <vector>

#include "ui/window.h"

namespace app {


inline const std::string wg_txt_manual = ui::ManualTab + ".wg_txt_manual";
inline const std::string wg_txt_manual_VScroll1 = ui::ManualTab + ".wg_txt_manual_VScroll1";
inline const std::string wg_btn_video1 = wg_txt_manual + ".wg_btn_video1";
inline const std::string wg_txt_about = ui::AboutTab + ".wg_txt_about";
inline const std::string wg_txt_about_VScroll1 = ui::AboutTab + ".wg_txt_about_VScroll1";
// Photo image names; an image that could not be read is not created.
inline const std::string wg_btn_guide_img = "wg_btn_guide_img";
std::string guide_image_name(int index);  // FA.gif is index 0

// The five section texts of the manual and the whole About text.
std::vector<std::string> manual_sections();
std::string about_text();

}  // namespace app
