/*
 * Polls a launch through a chain of timers, each look scheduling the next while the launch still
 * runs.
 */
#include "ui/launcher.h"

#include <utility>

#include "tk/tk.h"

namespace ui {

namespace {

constexpr int kLookEveryMs = 100;
constexpr int kLooks = 100;

void look(platform::Launch launch, std::function<void()> failed, int looks_left) {
  switch (launch.state()) {
    case platform::Launch::State::Succeeded: return;
    case platform::Launch::State::Failed: failed(); return;
    case platform::Launch::State::Running: break;
  }
  // Looks count down from 100 to 0, so the 101st, about ten seconds in, ends the chain without
  // calling `failed`.
  if (looks_left == 0) return;
  tk::after(kLookEveryMs, [launch, failed = std::move(failed), looks_left] { look(launch, failed, looks_left - 1); });
}

}  // namespace

void when_launch_fails(platform::Launch launch, std::function<void()> failed) {
  look(std::move(launch), std::move(failed), kLooks);
}

}  // namespace ui
