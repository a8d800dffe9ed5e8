// The settings tab: the settings frame above, the donation frame below.
// Every widget is a child of the tab itself (so other subsystems can name it
// by the tab's path) and is placed inside its frame with `place -in`.
#pragma once

#include <string>

#include "app/globals.h"

namespace app {

inline const std::string frame_Conf = ConfTab + ".frame_Conf";
inline const std::string frame_donate = ConfTab + ".frame_donate";

// Row 1: pool sizes.
inline const std::string wg_lbl_Conf_Core = ConfTab + ".wg_lbl_Conf_Core";
inline const std::string wg_cbx_core = ConfTab + ".wg_cbx_core";
inline const std::string wg_lbl_Conf_MultiCore1 = ConfTab + ".wg_lbl_Conf_MultiCore1";
inline const std::string wg_lbl_Conf_Readers = ConfTab + ".wg_lbl_Conf_Readers";
inline const std::string wg_cbx_Readers = ConfTab + ".wg_cbx_Readers";
inline const std::string wg_lbl_Conf_MultiCore = ConfTab + ".wg_lbl_Conf_MultiCore";
// Rows 2-4: catalogue upkeep.
inline const std::string button_Conf_DBV = ConfTab + ".button_Conf_DBV";
inline const std::string label_Conf_DBV = ConfTab + ".label_Conf_DBV";
inline const std::string button_Conf_DBInfo = ConfTab + ".button_Conf_DBInfo";
inline const std::string label_Conf_DBInfo = ConfTab + ".label_Conf_DBInfo";
inline const std::string button_Conf_DBReset = ConfTab + ".button_Conf_DBReset";
inline const std::string label_Conf_DBReset = ConfTab + ".label_Conf_DBReset";
// Rows 5-6: minimum file size.
inline const std::string text_FileSize_Min = ConfTab + ".text_FileSize_Min";
inline const std::string Button_Conf_Filesize = ConfTab + ".button_Conf_Filesize";
inline const std::string label_Conf_Currsize = ConfTab + ".label_Conf_Currsize";
inline const std::string label_Conf_Filesize_Quick = ConfTab + ".label_Conf_Filesize_Quick";
inline const std::string wg_ConfTab_fr_QuickSize = ConfTab + ".wg_ConfTab_fr_QuickSize";
// The quick-size button showing `text` ("0B", "1K", ...).
inline std::string quick_size_button(const std::string& text) {
  return wg_ConfTab_fr_QuickSize + ".button_Conf_Filesize_Quick" + text;
}
// Row 7: archive folder.
inline const std::string button_Conf_PurgeDir = ConfTab + ".button_Conf_PurgeDir";
inline const std::string label_Conf_PurgeDir = ConfTab + ".label_Conf_PurgeDir";
inline const std::string button_Conf_PurgeDir_new = ConfTab + ".button_Conf_PurgeDir_new";
inline const std::string label_Conf_PurgeDir_new = ConfTab + ".label_Conf_PurgeDir_new";

// Donation frame. The text label and the picture label share one name in the
// layout; here the picture label keeps it.
inline const std::string label_donate_word = ConfTab + ".label_donate_word";
inline const std::string label_donate = ConfTab + ".label_donate";
inline const std::string label_donate_paypal = ConfTab + ".label_donate_paypal";
inline const std::string text_donate_paypal = ConfTab + ".text_donate_paypal";
inline const std::string button_donate_paypal = ConfTab + ".button_donate_paypal";
inline const std::string donate_img = "donate_img";

// The donation text shown left of the picture.
extern const std::string donate_word;

}  // namespace app
