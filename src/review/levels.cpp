#include "review/levels.h"

#include <vector>

#include "platform/platform.h"

namespace review {

// Same cutting rule as the writer side stores in pathnamel1..4.
LevelCondition level_condition(const std::string& folder) {
  const std::string& S = platform::OS_PATHSPLITE;
  std::vector<std::string> pieces;
  size_t i = 0;
  size_t d = 0;
  for (;;) {
    size_t j = folder.find(S, i);
    if (j == std::string::npos) break;
    ++d;
    if (pieces.size() < 4) pieces.push_back(folder.substr(i, j - i));
    i = j + S.size();
  }
  if (pieces.size() < 4) pieces.push_back(folder.substr(i));
  while (pieces.size() < 4) pieces.emplace_back();
  auto join = [&S](const std::string& level, const std::string& piece) {
    // Two separators, a server name and a separator: the share follows after one more separator.
    if (level.rfind(S + S, 0) == 0 && level.size() > 3 * S.size() &&
        level.find(S, 2 * S.size()) == level.size() - S.size())
      return level + S + piece + S;
    return level + piece + S;
  };
  std::string levels[4];
  int depth = 0;
  if (d > 1) levels[0] = pieces[0] + S + pieces[1] + S, depth = 1;
  if (d > 2) levels[1] = join(levels[0], pieces[2]), depth = 2;
  if (d > 3) levels[2] = join(levels[1], pieces[3]), depth = 3;
  if (d > 4) levels[3] = join(levels[2], pieces[3]), depth = 4;
  if (depth == 0) return {};
  return {" pathnamel" + std::to_string(depth) + " = ? and ", levels[depth - 1]};
}

}  // namespace review
