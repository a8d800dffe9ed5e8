// The guide tab: four large buttons, each bringing one tab to the front.
#pragma once

#include <string>

#include "ui/window.h"

namespace app {

inline constexpr int Guide_button_font_size = 20;
inline constexpr int Guide_button_y_step = 125;
// The captions are also the keys by which the click handler tells the
// buttons apart, so they must differ.
inline const std::string Guide_man = "\n推荐 -> 观看使用简介视频\n";
inline const std::string Guide_1st = "\n第一步 -> 将需要查找重复文件的目录设为分析目录\n";
inline const std::string Guide_2nd = "\n第二步 -> 扫描所选目录内的重复文件\n";
inline const std::string Guide_3rd = "\n第三步 -> 清理查找出来的重复文件\n";

inline const std::string wg_nbguide_btn_man = ui::GuideTab + ".wg_nbguide_btn_man";
inline const std::string wg_nbguide_btn_1st = ui::GuideTab + ".wg_nbguide_btn_1st";
inline const std::string wg_nbguide_btn_2nd = ui::GuideTab + ".wg_nbguide_btn_2nd";
inline const std::string wg_nbguide_btn_3rd = ui::GuideTab + ".wg_nbguide_btn_3rd";

// Handler of a left-button press on a guide button; `widget` is the pressed one.
void Fn_wg_guide_switch(const std::string& widget);

}  // namespace app
