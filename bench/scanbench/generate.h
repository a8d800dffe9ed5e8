// Test trees for the benchmark: files in pairs of the same size, a share of
// the pairs with equal content and the rest differing in the last byte only,
// which forces every tool to read both files to their end.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

struct TreeSpec {
  int64_t files = 10000;
  double dup_share = 0.5;  // share of pairs with equal content
  int depth = 3;           // folder levels below the root
  int64_t min_bytes = 1024;
  int64_t max_bytes = 64 * 1024;
  uint64_t seed = 1;
};

struct TreeMade {
  int64_t files = 0;
  int64_t bytes = 0;
};

TreeMade generate_tree(const std::string& root, const TreeSpec& spec);

}  // namespace bench
