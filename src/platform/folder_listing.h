// Listing a folder reached by a walk, without ever stepping through a
// symbolic link in its last piece: a folder swapped for a link after its
// parent was listed fails instead of leading the walk somewhere else.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

struct FolderListing {
  std::vector<DirEntry> entries;  // links reported as links, never followed
  double mtime = 0;               // the folder's modification time, read when it is empty
};

// Throws std::system_error when the folder cannot be opened (also when its
// last piece is a link) or its listing breaks off.
FolderListing list_folder_nofollow(const std::string& path);

}  // namespace platform
