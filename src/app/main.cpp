#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "app/startup.h"
#include "tk/tk.h"

namespace {

// For tests of the whole program: with TAMSEL_BOX_LOG naming a file, every
// message box is shown as usual; once it is on the screen, its title, icon
// and text as shown are appended to that file and its first button is
// pressed. Each field ends with a NUL.
std::string g_box_log;
const std::string kShownBox = ".__tk__messagebox";  // Tk's own dialog on X11

void record_shown_box() {
  if (!tk::exists(kShownBox) || tk::call({"winfo", "ismapped", kShownBox}) != "1") {
    tk::call({"after", 20, "tamsel_record_box"});
    return;
  }
  {
    std::ofstream out(g_box_log, std::ios::binary | std::ios::app);
    out << tk::call({"wm", "title", kShownBox}) << '\0' << tk::call({kShownBox + ".bitmap", "cget", "-image"}) << '\0'
        << tk::call({kShownBox + ".msg", "cget", "-text"}) << '\0';
  }
  tk::call({kShownBox + (tk::exists(kShownBox + ".ok") ? ".ok" : ".yes"), "invoke"});
}

std::string show_and_record(const tk::MessageBox& box) {
  tk::command("tamsel_record_box", [](const std::vector<std::string>&) { record_shown_box(); });
  tk::call({"after", 20, "tamsel_record_box"});
  tk::set_message_box_hook(nullptr);
  std::string answer = tk::message_box(box);
  tk::set_message_box_hook(show_and_record);
  return answer;
}

}  // namespace

int main() {
  if (const char* log = std::getenv("TAMSEL_BOX_LOG"); log && *log) {
    g_box_log = log;
    tk::set_message_box_hook(show_and_record);
  }
  try {
    return app::run_program();
  } catch (const std::exception& e) {
    // Uncaught start-up errors end the program without a message box.
    std::cerr << e.what() << std::endl;
    return 1;
  }
}
