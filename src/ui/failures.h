// What the window shows when a handler fails: the "系统错误" box with the
// cause in Chinese. The busy state and the handlers' own restores have run
// while the exception unwound, so the window is usable again behind the box.
#pragma once

#include <exception>
#include <string>

namespace ui {

// The box's text for an exception that reached the window.
std::string handler_failure_text(const std::exception& e);
// Has every handler failure shown in the box from now on (for the whole
// process; installing again changes nothing).
void show_handler_failures();

}  // namespace ui
