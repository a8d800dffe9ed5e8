// Catalogue rows as a scan leaves them, written straight into a catalogue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "catalog/catalog.h"
#include "catalog/pathlevel.h"
#include "platform/platform.h"

namespace reviewtest {

inline void mark_folder(catalog::Db& db, const std::string& folder) {
  catalog::Stmt st = db.prepare("insert into target_path (pathname) values (?) ;");
  st.bind(1, platform::with_separator(folder));
  st.run();
}

// The record of the file at `path` under the first marked folder.
inline void insert_record(catalog::Db& db, const std::string& path, const std::string& checksum, double mtime,
                          int64_t size, std::optional<int64_t> dup_count = std::nullopt) {
  const std::string folder = platform::with_separator(platform::parent_folder(path));
  auto lv = catalog::Fn_pathlevel(folder).level;
  catalog::Stmt st = db.prepare(
      "insert into target_file (tp_rowid, filename, pathname, pathnamel1, pathnamel2, pathnamel3, pathnamel4, "
      "hashchecksum, modifytime, filesize, dup_count) values (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ;");
  st.bind(1, path).bind(2, folder);
  for (int k = 0; k < 4; ++k) lv[k] ? st.bind(3 + k, *lv[k]) : st.bind_null(3 + k);
  st.bind(7, checksum).bind(8, mtime).bind(9, size);
  dup_count ? st.bind(10, *dup_count) : st.bind_null(10);
  st.run();
}

}  // namespace reviewtest
