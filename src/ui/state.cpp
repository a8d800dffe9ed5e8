/*
 * Keeps one unowned pointer to the installed window state; reading it before installation throws
 * std::logic_error.
 */
#include "ui/state.h"

#include <stdexcept>

namespace ui {

namespace {
State* g_current = nullptr;
}  // namespace

State& current_state() {
  if (!g_current) throw std::logic_error("no window state installed");
  return *g_current;
}

void install_state(State* st) { g_current = st; }

}  // namespace ui
