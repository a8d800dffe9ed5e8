#include "ui/failures.h"

#include "tk/tk.h"
#include "ui/causes.h"

namespace ui {

std::string handler_failure_text(const std::exception& e) {
  return "操作未能完成！\n原因：" + exception_cause(e) + "。";
}

void show_handler_failures() {
  tk::set_failure_hook([](const std::exception& e) {
    // A failure while the window is being taken down has no window to tell.
    if (!tk::initialised() || !tk::exists(".")) return;
    tk::show_warning("系统错误", handler_failure_text(e));
  });
}

}  // namespace ui
