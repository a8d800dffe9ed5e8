// The manual tab (sections with pictures, the guide-video button) and the
// About tab. Both texts are filled once at start-up and stay read-only.
#pragma once

#include <string>
#include <vector>

#include "app/globals.h"

namespace app {

inline std::vector<std::string> guide_txt_list;
inline std::string TXT_Version;

inline const std::string wg_txt_manual = ManualTab + ".wg_txt_manual";
inline const std::string wg_txt_manual_VScroll1 = ManualTab + ".wg_txt_manual_VScroll1";
inline const std::string wg_btn_video1 = wg_txt_manual + ".wg_btn_video1";
inline const std::string wg_txt_about = AboutTab + ".wg_txt_about";
inline const std::string wg_txt_about_VScroll1 = AboutTab + ".wg_txt_about_VScroll1";
// Photo image names; an image that could not be read is not created.
inline const std::string wg_btn_guide_img = "wg_btn_guide_img";
std::string guide_image_name(int index);  // FA.gif is index 0

// The five section texts of the manual and the whole About text.
std::vector<std::string> manual_sections();
std::string about_text();

// Creates a photo image from a picture file; false (and no image) when the
// file is missing or is no picture Tk can read.
bool load_photo(const std::string& image, const std::string& path);

}  // namespace app
