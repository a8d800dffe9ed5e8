// Duplicate counting over the whole catalogue.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "catalog/db.h"

namespace scan {

// The counting itself, free of the window: gives every record of a checksum
// group (records of at least `filesize_min` bytes sharing a checksum, more
// than one) the group's size as dup_count, together with `stamp` as scan_tag
// where the count changes (one transaction); then sets counts of groups this
// run no longer forms back to 1, except on records of this very stamp.
// `progress(k, n)` follows every 1000th of the n groups. Returns n.
// `threads` readers share the reading (0: one per kCountRowsPerReader rows,
// up to 8). Throws catalog::DbError; the group transaction is then rolled
// back. With `split`, the seconds of its parts are added to it.
inline constexpr int64_t kCountRowsPerReader = 25000;
struct CountSplit {
  double read = 0;   // reading the records and forming the groups
  double write = 0;  // the groups' counts, with their commit
  double reset = 0;  // counts of groups no longer formed, with their commit
};
int64_t count_duplicates(catalog::Db& db, int64_t filesize_min, const std::string& stamp,
                         const std::function<void(int64_t k, int64_t n)>& progress = {}, int threads = 0,
                         CountSplit* split = nullptr);
// The local time now as the stamp of a counting ("%y%m%d%H%M%S").
std::string scan_stamp();

}  // namespace scan
