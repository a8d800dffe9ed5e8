// Settings-tab widgets that the busy state and unmarking switch. They are
// children of the settings frame; a widget that does not exist is skipped.
#pragma once

#include <string>

#include "app/globals.h"

namespace browse::conf {

inline const std::string frame_Conf = app::ConfTab + ".frame_Conf";
inline const std::string Button_Conf_Filesize = frame_Conf + ".button_Conf_Filesize";
inline const std::string button_Conf_DBV = frame_Conf + ".button_Conf_DBV";
inline const std::string button_Conf_DBReset = frame_Conf + ".button_Conf_DBReset";
inline const std::string wg_cbx_core = frame_Conf + ".wg_cbx_core";
inline const std::string wg_cbx_Readers = frame_Conf + ".wg_cbx_Readers";

}  // namespace browse::conf
