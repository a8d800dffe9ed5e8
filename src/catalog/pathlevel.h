// Path levels: four prefixes of a folder path stored with every file record
// (pathnamel1..pathnamel4), so a query for the records at or below a folder
// can add an equality on an indexed column.
//
// The writer (the scan) and every reader must cut paths by the same rule, and
// catalogues written earlier hold values made by it, quirks included: level 4
// repeats piece 3 instead of taking piece 4.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "catalog/db.h"

namespace catalog {

struct PathLevels {
  // Levels 1 to 4; nullopt (NULL in the catalogue) where the path is too
  // shallow.
  std::array<std::optional<std::string>, 4> level;
  // Number of the deepest level present, 0 to 4.
  int depth = 0;
};

// Cuts a folder path (ending with the separator) into its levels.
PathLevels Fn_pathlevel(const std::string &pathname);

struct PathLevelWhere {
  // Empty for depth 0, else " pathnamelN = ? and ": placed right after a
  // query's where keyword, before the query's own first condition.
  std::string text;
  // The values to bind for `text`, before the query's own values.
  std::vector<std::string> values;
};

PathLevelWhere Fn_PathLevelWhere(const std::string &path_name);

// Binds the values of `w` from index i on; returns the next free index.
int bind_path_level(Stmt &st, int i, const PathLevelWhere &w);

}  // namespace catalog
