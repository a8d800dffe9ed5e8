#include <exception>
#include <iostream>

#include "app/startup.h"

int main() {
  try {
    return app::run_program();
  } catch (const std::exception& e) {
    // Uncaught start-up errors end the program without a message box.
    std::cerr << e.what() << std::endl;
    return 1;
  }
}
