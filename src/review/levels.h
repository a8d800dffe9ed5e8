// The path-level condition that narrows a folder query through the indexed
// level columns, in the form the review queries splice into their text.
#pragma once

#include <optional>
#include <string>

namespace review {

struct LevelCondition {
  std::string text;                  // "" or " pathnamelN = ? and "
  std::optional<std::string> value;  // bound first, before the query's own values
};
LevelCondition level_condition(const std::string& folder);

}  // namespace review
