// Folder statistics: eight numbers about the file records at or below a
// folder, computed once from target_file and kept in the path_stat cache until
// a scan, an unmark, a new minimum size, a cleanup or a reset purges them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "catalog/catalog.h"
#include "catalog/db.h"
#include "catalog/settings.h"

namespace catalog {

// In the order callers take them by position. The totals are empty when no
// record counts. path_stat stores the last two in the opposite column order.
struct PathStat {
  int64_t dup_count = 0;                     // qualifying duplicates below the folder
  std::optional<int64_t> dup_size;           // their bytes
  int64_t subdir_count = 0;                  // immediate sub-folders with records somewhere below
  int64_t alldir_count = 0;                  // folders directly holding records, the folder included
  int64_t file_count = 0;                    // records below the folder
  std::optional<int64_t> filesize_sum;       // their bytes
  int64_t hashchecksum_count = 0;            // records with a checksum other than "error"
  std::optional<int64_t> filesize_curr_sum;  // bytes of the records directly in the folder

  bool operator==(const PathStat &) const = default;
};

// Computes the statistics of `folder` (a folder path ending with the
// separator) from target_file, without the cache. A qualifying duplicate has
// filesize >= filesize_min, dup_count > 1 and a checksum other than "error".
PathStat compute_path_stat(Db &db, const std::string &folder, int64_t filesize_min);
// Answers from path_stat, or computes, stores and commits a new row.
PathStat path_statist(Db &db, const std::string &folder, int64_t filesize_min);
// The interface thread's statistics on the catalogue's connection with the
// minimum size as loaded.
PathStat Fn_Path_Statist(Catalog &cat, const Settings &settings, const std::string &path_name);

// Empties the cache and commits.
void Fn_Path_stat_del_all(Db &db);
// Drops the cache row of one folder (key compared exactly). Commits unless
// `commit` is false, for callers that drop many rows inside their own
// transaction and commit once.
void path_stat_del_single(Db &db, const std::string &pathname, bool commit = true);

}  // namespace catalog
