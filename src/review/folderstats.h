// The four folder-statistics numbers a row of the master folder tree shows.
#pragma once

#include <cstdint>
#include <string>

namespace review {

struct FolderNumbers {
  int64_t dups = 0;
  int64_t dup_bytes = 0;
  int64_t subdirs = 0;
  int64_t bytes = 0;
};
// Through the statistics cache of the interface thread's catalogue.
FolderNumbers folder_numbers(const std::string& folder);

}  // namespace review
