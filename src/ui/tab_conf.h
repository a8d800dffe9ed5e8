// The settings tab: the settings frame above, the donation frame below; every
// widget is a child of its frame.
#pragma once

#include <string>

#include "ui/window.h"

namespace ui {

// The donation address, shown in the donation frame and opened by its button.
inline const std::string URL_PayPal = "https://www.paypal.tamsel.invalid/tamsel";

inline const std::string frame_Conf = ConfTab + ".frame_Conf";
inline const std::string frame_donate = ConfTab + ".frame_donate";

// Row 1: pool sizes.
inline const std::string wg_lbl_Conf_Core = frame_Conf + ".wg_lbl_Conf_Core";
inline const std::string wg_cbx_core = frame_Conf + ".wg_cbx_core";
inline const std::string wg_lbl_Conf_MultiCore1 = frame_Conf + ".wg_lbl_Conf_MultiCore1";
inline const std::string wg_lbl_Conf_Readers = frame_Conf + ".wg_lbl_Conf_Readers";
inline const std::string wg_cbx_Readers = frame_Conf + ".wg_cbx_Readers";
inline const std::string wg_lbl_Conf_MultiCore = frame_Conf + ".wg_lbl_Conf_MultiCore";
// Rows 2-4: catalogue upkeep.
inline const std::string button_Conf_DBV = frame_Conf + ".button_Conf_DBV";
inline const std::string label_Conf_DBV = frame_Conf + ".label_Conf_DBV";
inline const std::string button_Conf_DBInfo = frame_Conf + ".button_Conf_DBInfo";
inline const std::string label_Conf_DBInfo = frame_Conf + ".label_Conf_DBInfo";
inline const std::string button_Conf_DBReset = frame_Conf + ".button_Conf_DBReset";
inline const std::string label_Conf_DBReset = frame_Conf + ".label_Conf_DBReset";
// Rows 5-6: minimum file size.
inline const std::string text_FileSize_Min = frame_Conf + ".text_FileSize_Min";
inline const std::string Button_Conf_Filesize = frame_Conf + ".button_Conf_Filesize";
inline const std::string label_Conf_Currsize = frame_Conf + ".label_Conf_Currsize";
inline const std::string label_Conf_Filesize_Quick = frame_Conf + ".label_Conf_Filesize_Quick";
inline const std::string wg_ConfTab_fr_QuickSize = frame_Conf + ".wg_ConfTab_fr_QuickSize";
// The quick-size button showing `text` ("0B", "1K", ...).
inline std::string quick_size_button(const std::string& text) {
  return wg_ConfTab_fr_QuickSize + ".button_Conf_Filesize_Quick" + text;
}
// Row 7: archive folder.
inline const std::string button_Conf_PurgeDir = frame_Conf + ".button_Conf_PurgeDir";
inline const std::string label_Conf_PurgeDir = frame_Conf + ".label_Conf_PurgeDir";
inline const std::string button_Conf_PurgeDir_new = frame_Conf + ".button_Conf_PurgeDir_new";
inline const std::string label_Conf_PurgeDir_new = frame_Conf + ".label_Conf_PurgeDir_new";

// Donation frame. The text label and the picture label share one name in the
// layout; here the picture label keeps it.
inline const std::string label_donate_word = frame_donate + ".label_donate_word";
inline const std::string label_donate = frame_donate + ".label_donate";
inline const std::string label_donate_paypal = frame_donate + ".label_donate_paypal";
inline const std::string text_donate_paypal = frame_donate + ".text_donate_paypal";
inline const std::string button_donate_paypal = frame_donate + ".button_donate_paypal";
inline const std::string donate_img = "donate_img";

// The donation text shown left of the picture.
extern const std::string donate_word;

}  // namespace ui
