/*
 * Writes a tree that the spec determines: one seeded generator draws each pair's size, content
 * seed and whether its files are equal. Both files of a pair come from the same buffer, whose last
 * byte is flipped in between when they are to differ.
 */
#include "generate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

// Xorshift: a state of 0 would yield 0 forever, hence the "+ 1" for seed 0 and the "| 1" for
// content below.
struct Rng {
  uint64_t s;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

// Creates each prefix in turn, "/a" and then "/a/b"; results are ignored, so existing folders do
// no harm.
void mkdirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
}

void write_all(const std::string& path, const std::vector<unsigned char>& data, size_t n) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, data.data() + done, n - done);
    if (w <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path);
    }
    done += static_cast<size_t>(w);
  }
  ::close(fd);
}

}  // namespace

TreeMade generate_tree(const std::string& root, const TreeSpec& spec) {
  constexpr int64_t kPerFolder = 100;
  const int64_t folders = std::max<int64_t>(1, (spec.files + kPerFolder - 1) / kPerFolder);
  const int depth = std::max(1, spec.depth);
  // Smallest fan-out whose power covers the folders: 10000 files need 100 folders, and at depth 3
  // the fan is 5 (125 places).
  const auto fan = static_cast<int64_t>(std::ceil(std::pow(static_cast<double>(folders), 1.0 / depth)));
  Rng rng{spec.seed * 0x9E3779B97F4A7C15ull + 1};
  std::vector<unsigned char> buf(static_cast<size_t>(spec.max_bytes) + 8);
  TreeMade made;
  std::string folder;
  for (int64_t i = 0; i < spec.files; i += 2) {
    // kPerFolder must stay even, or the step of 2 would skip folder starts.
    if (i % kPerFolder == 0) {
      int64_t k = i / kPerFolder;
      folder = root;
      // The folder's number written in base fan, lowest digit first: 37 with fan 5 gives
      // l0_2/l1_2/l2_1.
      for (int d = 0; d < depth; ++d) {
        folder += "/l" + std::to_string(d) + "_" + std::to_string(k % fan);
        k /= fan;
      }
      mkdirs(folder);
    }
    auto size = static_cast<size_t>(spec.min_bytes +
                                    static_cast<int64_t>(rng.next() % static_cast<uint64_t>(
                                                                          spec.max_bytes - spec.min_bytes + 1)));
    Rng content{rng.next() | 1};
    for (size_t b = 0; b < size; b += 8) {
      uint64_t v = content.next();
      for (int j = 0; j < 8 && b + j < size; ++j) buf[b + j] = static_cast<unsigned char>(v >> (8 * j));
    }
    bool same = static_cast<double>(rng.next() % 1000000) / 1e6 < spec.dup_share;
    write_all(folder + "/f" + std::to_string(i), buf, size);
    made.files++, made.bytes += static_cast<int64_t>(size);
    if (i + 1 >= spec.files) break;
    // Empty files cannot differ, so such a pair stays equal whatever was drawn.
    if (!same && size > 0) buf[size - 1] ^= 0x5A;
    write_all(folder + "/f" + std::to_string(i + 1), buf, size);
    made.files++, made.bytes += static_cast<int64_t>(size);
  }
  return made;
}

}  // namespace bench
