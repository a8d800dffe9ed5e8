// Times the empty-folder walk on a generated tree.
//
//   edbench [--folders N] [--fanout K] [--empty-share P] [--dir PATH] [--keep]
//
// Builds N folders (default 100,000) as a tree with K sub-folders per folder
// (default 10), puts one file into each folder not chosen empty (share P,
// default 0.3, of the leaves stays empty), walks it twice (cold and warm
// page cache as the system left them) and prints folders, entries, empty
// folders found, seconds and entries per second. The tree is removed
// afterwards unless --keep is given.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <random>
#include <string>

#include "emptydirs/walk.h"

namespace {

struct Options {
  long folders = 100000;
  int fanout = 10;
  double empty_share = 0.3;
  std::string dir;
  bool keep = false;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--folders") o.folders = std::atol(next().c_str());
    else if (a == "--fanout") o.fanout = std::atoi(next().c_str());
    else if (a == "--empty-share") o.empty_share = std::atof(next().c_str());
    else if (a == "--dir") o.dir = next();
    else if (a == "--keep") o.keep = true;
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      std::exit(2);
    }
  }
  if (o.fanout < 1) o.fanout = 1;
  return o;
}

// Breadth first: each folder gets up to `fanout` children until N exist.
// Returns the number of folders expected empty.
long build_tree(const std::string& root, const Options& o) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> u(0, 1);
  std::deque<std::string> todo{root};
  std::vector<std::string> all;
  long made = 0;
  while (!todo.empty() && made < o.folders) {
    std::string parent = todo.front();
    todo.pop_front();
    for (int k = 0; k < o.fanout && made < o.folders; ++k) {
      // Names with blanks and non-ASCII letters, as real trees have.
      std::string child = parent + "/d " + std::to_string(k) + "·目录";
      if (::mkdir(child.c_str(), 0755) != 0) {
        std::perror(child.c_str());
        std::exit(1);
      }
      ++made;
      todo.push_back(child);
      all.push_back(child);
    }
  }
  // Folders still in `todo` are leaves; a share of them stays empty, every
  // other leaf gets a file.
  long empty = 0;
  for (const auto& leaf : todo) {
    if (u(rng) < o.empty_share) {
      ++empty;
      continue;
    }
    int fd = ::open((leaf + "/f.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::close(fd);
  }
  return empty;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  std::string root = o.dir;
  if (root.empty()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "edbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      return 1;
    }
    root = tmpl;
  } else {
    std::filesystem::create_directories(root);
  }
  auto t0 = std::chrono::steady_clock::now();
  long expected = build_tree(root, o);
  double build_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("tree: %s, %ld folders (fanout %d), %ld empty expected, built in %.2f s\n", root.c_str(), o.folders,
              o.fanout, expected, build_s);

  for (const char* run : {"first walk", "second walk"}) {
    std::vector<emptydirs::EmptyDir> found;
    int64_t visited = 0;
    int64_t progress_calls = 0;
    emptydirs::WalkEvents ev;
    ev.stop_requested = [] { return false; };
    ev.progress = [&](int64_t) { ++progress_calls; };
    auto s = std::chrono::steady_clock::now();
    emptydirs::walk_empty_folders(root + "/", found, visited, ev);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - s).count();
    std::printf("%s: %lld entries, %zu empty folders, %lld progress texts, %.3f s, %.0f entries/s%s\n", run,
                static_cast<long long>(visited), found.size(), static_cast<long long>(progress_calls), secs,
                secs > 0 ? static_cast<double>(visited) / secs : 0.0,
                static_cast<long>(found.size()) == expected ? "" : "  MISMATCH");
  }
  if (!o.keep) std::filesystem::remove_all(root);
  return 0;
}
