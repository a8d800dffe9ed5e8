// Synthetic file records for the browse tests: what a scan would have written.
#pragma once

#include <optional>
#include <string>

#include "catalog/catalog.h"
#include "catalog/pathlevel.h"
#include "platform/platform.h"

namespace testrec {

// Looks the id up by path instead of using the last inserted one, so marking a folder twice gives
// the existing id when the insert was ignored.
inline int64_t mark(catalog::Db& db, const std::string& stored) {
  db.prepare("insert OR IGNORE into target_path (pathname) values (?)").bind(1, stored).run();
  catalog::Stmt q = db.prepare("select rowid from target_path where pathname = ?");
  q.bind(1, stored);
  q.step();
  return q.col_int(0);
}

// tp is stored as given and need not match the folder in file, which lets tests build records
// linked from elsewhere. Optional values left out become NULL.
inline void add(catalog::Db& db, std::optional<int64_t> tp, const std::string& file, int64_t size,
                std::optional<std::string> hash = std::nullopt, std::optional<int64_t> dup = std::nullopt,
                std::optional<std::string> tag = std::nullopt) {
  std::string folder = platform::parent_folder(file) + "/";
  catalog::PathLevels lv = catalog::Fn_pathlevel(folder);
  // modifytime is a literal 0 and takes no parameter, so the numbering runs on from the checksum
  // at 8 to the size at 9.
  catalog::Stmt st = db.prepare(
      "insert into target_file (tp_rowid, filename, pathname, pathnamel1, pathnamel2, pathnamel3, pathnamel4, "
      "hashchecksum, modifytime, filesize, dup_count, scan_tag) values (?,?,?,?,?,?,?,?,0,?,?,?)");
  if (tp) st.bind(1, *tp); else st.bind_null(1);
  st.bind(2, file).bind(3, folder);
  // Levels fill parameters 4 to 7; those the path does not reach are NULL.
  for (int i = 0; i < 4; ++i) {
    if (lv.level[i]) st.bind(4 + i, *lv.level[i]); else st.bind_null(4 + i);
  }
  if (hash) st.bind(8, *hash); else st.bind_null(8);
  st.bind(9, size);
  if (dup) st.bind(10, *dup); else st.bind_null(10);
  if (tag) st.bind(11, *tag); else st.bind_null(11);
  st.run();
}

// Empty both for a missing record and for a NULL count; tag_of tells the two apart.
inline std::optional<int64_t> dup_of(catalog::Db& db, const std::string& file) {
  catalog::Stmt q = db.prepare("select dup_count from target_file where filename = ?");
  q.bind(1, file);
  if (!q.step()) return std::nullopt;
  return q.col_opt_int(0);
}

inline std::string tag_of(catalog::Db& db, const std::string& file) {
  catalog::Stmt q = db.prepare("select scan_tag from target_file where filename = ?");
  q.bind(1, file);
  if (!q.step()) return "<no row>";
  return q.col_opt_text(0).value_or("<null>");
}

// -1 stands for a query without a value, which no real count can equal.
inline int64_t count(catalog::Db& db, const std::string& sql) { return db.query_int(sql).value_or(-1); }

}  // namespace testrec
