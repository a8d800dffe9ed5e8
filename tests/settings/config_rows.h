// The stored settings rows of the session's catalogue, read back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fixtures/fixtures.h"

namespace settingstest {

// Each lookup prepares its own query and reads only the first row; an item without a row gives an
// empty optional, which the settings tests print as -1 or "none".
inline std::optional<int64_t> int_row(const std::string& item) {
  catalog::Stmt q = fixtures::conn().prepare("select int_value from sys_config where item = ?");
  q.bind(1, item);
  if (!q.step()) return std::nullopt;
  return q.col_opt_int(0);
}

inline std::optional<std::string> str_row(const std::string& item) {
  catalog::Stmt q = fixtures::conn().prepare("select str_value from sys_config where item = ?");
  q.bind(1, item);
  if (!q.step()) return std::nullopt;
  return q.col_opt_text(0);
}

}  // namespace settingstest
