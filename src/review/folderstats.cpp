/*
 * Fills one folder's numbers from three separate queries over target_file, each covering the
 * folder and what lies below it, with each statement closed by its block before the next is
 * prepared.
 */
#include "review/folderstats.h"

#include <set>

#include "catalog/catalog.h"
#include "catalog/settings.h"
#include "platform/platform.h"

namespace review {

FolderNumbers folder_numbers(const std::string& folder) {
  using catalog::Stmt;
  FolderNumbers n;
  const std::string under = catalog::under_folder("pathname");
  {
    Stmt st = catalog::conn.prepare(
        "select count(filename), sum(filesize) from target_file where filesize >= ? and dup_count > 1 and "
        "hashchecksum <> 'error' and " + under + " ;");
    st.bind(1, catalog::filesize_min);
    catalog::bind_under_folder(st, 2, folder);
    // A sum over no rows is NULL, so a folder without duplicates keeps 0 bytes.
    if (st.step()) n.dups = st.col_int(0), n.dup_bytes = st.is_null(1) ? 0 : st.col_int(1);
  }
  {
    Stmt st = catalog::conn.prepare("select sum(filesize) from target_file where " + under + " ;");
    catalog::bind_under_folder(st, 1, folder);
    if (st.step() && !st.is_null(0)) n.bytes = st.col_int(0);
  }
  {
    Stmt st = catalog::conn.prepare("select distinct pathname from target_file where " + under + " ;");
    catalog::bind_under_folder(st, 1, folder);
    std::set<std::string> subs;
    while (st.step()) {
      // With folder "/a/", the pathname "/a/b/c/" leaves "b/c/" and counts "b"; "/a/" itself
      // leaves nothing and is skipped.
      std::string p = st.col_text(0).substr(folder.size());
      size_t i = p.find(platform::OS_PATHSPLITE);
      if (i != std::string::npos && i > 0) subs.insert(p.substr(0, i));
    }
    n.subdirs = static_cast<int64_t>(subs.size());
  }
  return n;
}

}  // namespace review
