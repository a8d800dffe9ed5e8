// Every widget command and event binding of the window names a registered
// handler: a layout that binds a name nobody registered fails silently in Tk
// (only a background error on stderr), so it is checked here.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "fixtures/fixtures.h"

using fixtures::AppTest;

namespace {

std::string first_word(const std::string& script) {
  auto words = tk::split_list(script);
  return words.empty() ? std::string() : words.front();
}

bool is_command(const std::string& name) { return !tk::call_list({"info", "commands", name}).empty(); }

}  // namespace

class WiringTest : public AppTest {};

TEST_F(WiringTest, EveryCommandAndBindingNamesARegisteredHandler) {
  std::set<std::string> missing;
  size_t checked = 0;
  std::function<void(const std::string&)> walk = [&](const std::string& w) {
    try {
      std::string cmd = tk::call({w, "cget", "-command"});
      if (!cmd.empty()) {
        ++checked;
        if (!is_command(first_word(cmd))) missing.insert(w + " -command " + cmd);
      }
    } catch (const tk::Error&) {
      // The widget has no -command option.
    }
    for (const auto& ev : tk::call_list({"bind", w})) {
      std::string script = tk::call({"bind", w, ev});
      ++checked;
      if (!is_command(first_word(script))) missing.insert(w + " " + ev + " " + script);
    }
    for (const auto& child : tk::call_list({"winfo", "children", w})) walk(child);
  };
  walk(".");
  EXPECT_GT(checked, 40u);
  EXPECT_TRUE(missing.empty()) << [&] {
    std::string s;
    for (const auto& m : missing) s += m + "\n";
    return s;
  }();
}
