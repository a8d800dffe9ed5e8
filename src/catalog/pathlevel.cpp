#include "catalog/pathlevel.h"

#include "platform/platform.h"

namespace catalog {

namespace {

// Appends a piece and the separator to a level. A level that is only the start
// of a network path (two separators, a server name, a separator) gets one
// more separator first, the way the stored catalogues were written.
std::string join_level(const std::string &level, const std::string &piece, const std::string &sep) {
  const size_t s = sep.size();
  bool server_only = level.size() > 3 * s && level.compare(0, 2 * s, sep + sep) == 0 &&
                     level.compare(level.size() - s, s, sep) == 0 && level.find(sep, 2 * s) == level.size() - s;
  return level + (server_only ? sep : std::string()) + piece + sep;
}

}  // namespace

PathLevels Fn_pathlevel(const std::string &pathname) {
  const std::string &sep = platform::OS_PATHSPLITE;
  std::vector<std::string> pieces;  // only pieces 0 to 3 are ever used
  size_t d = 0;
  size_t start = 0;
  for (size_t pos = pathname.find(sep); pos != std::string::npos; pos = pathname.find(sep, start)) {
    if (pieces.size() < 4) pieces.push_back(pathname.substr(start, pos - start));
    ++d;
    start = pos + sep.size();
  }
  if (pieces.size() < 4) pieces.push_back(pathname.substr(start));

  PathLevels out;
  if (d > 1) {
    out.level[0] = pieces[0] + sep + pieces[1] + sep;
    out.depth = 1;
  }
  if (d > 2) {
    out.level[1] = join_level(*out.level[0], pieces[2], sep);
    out.depth = 2;
  }
  if (d > 3) {
    out.level[2] = join_level(*out.level[1], pieces[3], sep);
    out.depth = 3;
  }
  if (d > 4) {
    out.level[3] = join_level(*out.level[2], pieces[3], sep);
    out.depth = 4;
  }
  return out;
}

PathLevelWhere Fn_PathLevelWhere(const std::string &path_name) {
  PathLevels lv = Fn_pathlevel(path_name);
  if (lv.depth == 0) return {};
  return {" pathnamel" + std::to_string(lv.depth) + " = ? and ", {*lv.level[static_cast<size_t>(lv.depth - 1)]}};
}

int bind_path_level(Stmt &st, int i, const PathLevelWhere &w) {
  for (const auto &v : w.values) st.bind(i++, v);
  return i;
}

}  // namespace catalog
