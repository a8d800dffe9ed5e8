// The empty-folder walk, free of the window so that it can be tested and
// measured on its own.
//
// An empty folder is one whose listing yields no entry at all; hidden files,
// links and empty sub-folders all count as entries. The walk enters only
// folders that are not symbolic links, and opens every folder without
// following a link in its last piece, so it never leaves the folder it was
// given. It keeps nothing but the empty folders it finds.
//
// Layer: engines. Includes platform/ and catalog/ only: no Tk, no window
// state; the empty-folder tab is in ui/emptydir_*.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace emptydirs {

// One empty folder: its real path without trailing separator, and its
// modification time in seconds since the epoch.
struct EmptyDir {
  std::string path;
  double mtime = 0;
};

// What the walk asks and tells while it runs; any member may be left empty.
struct WalkEvents {
  // Tested before each entry; true makes every open folder leave its loop.
  std::function<bool()> stop_requested;
  // After each counted entry whose running count is a multiple of 1000.
  std::function<void(int64_t visited)> progress;
  // A sub-folder that could not be walked (real path); it counts as an entry.
  std::function<void(const std::string& path)> failed;
};

// Walks `folder` depth first, appending empty folders to `found` in the
// order their walks end and counting every examined entry in `visited`.
// Throws when `folder` itself cannot be listed.
void walk_empty_folders(const std::string& folder, std::vector<EmptyDir>& found, int64_t& visited,
                        const WalkEvents& events);

}  // namespace emptydirs
