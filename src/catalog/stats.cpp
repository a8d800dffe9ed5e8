#include "catalog/stats.h"

#include <set>

#include "catalog/catalog.h"
#include "catalog/pathlevel.h"
#include "catalog/settings.h"
#include "platform/platform.h"

namespace catalog {

namespace {

std::optional<int64_t> add(std::optional<int64_t> a, std::optional<int64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return *a + *b;
}

void bind_opt(Stmt &st, int i, const std::optional<int64_t> &v) {
  if (v)
    st.bind(i, *v);
  else
    st.bind_null(i);
}

}  // namespace

PathStat compute_path_stat(Db &db, const std::string &folder, int64_t filesize_min) {
  // One pass over the records below the folder, grouped by their folder: the
  // five totals and the folder list come out of the same rows. The range on
  // pathname is forced onto pathname_idx: it never reads more rows than the
  // level equality (level 4 also admits sibling folders), and it hands the
  // groups over in order without a sort.
  const PathLevelWhere lw = Fn_PathLevelWhere(folder);
  Stmt q = db.prepare(
      "select pathname, count(filename), sum(filesize),"
      " count(case when hashchecksum <> 'error' then 1 end),"
      " count(case when filesize >= ? and dup_count > 1 and "
      "hashchecksum <> 'error' then 1 end),"
      " sum(case when filesize >= ? and dup_count > 1 and "
      "hashchecksum <> 'error' then filesize end)"
      " from target_file indexed by pathname_idx where" +
      lw.text + " " + under_folder("pathname") + " group by pathname order by pathname ;");
  int i = 1;
  q.bind(i++, filesize_min);
  q.bind(i++, filesize_min);
  i = bind_path_level(q, i, lw);
  bind_under_folder(q, i, folder);

  const std::string &sep = platform::OS_PATHSPLITE;
  PathStat r;
  std::set<std::string> subdirs;
  std::string last_subdir;
  while (q.step()) {
    std::string p = q.col_text(0);
    r.alldir_count += 1;
    r.file_count += q.col_int(1);
    r.filesize_sum = add(r.filesize_sum, q.col_opt_int(2));
    r.hashchecksum_count += q.col_int(3);
    r.dup_count += q.col_int(4);
    r.dup_size = add(r.dup_size, q.col_opt_int(5));
    if (p == folder) {
      r.filesize_curr_sum = q.col_opt_int(2);
      continue;
    }
    // p begins with folder: the immediate sub-folder is folder + p's next
    // piece.
    size_t cut = p.find(sep, folder.size());
    if (cut == std::string::npos) continue;  // cannot happen for a folder path ending with the separator
    std::string sub = p.substr(0, cut);
    if (sub != last_subdir) {  // groups arrive ordered, so repeats are mostly adjacent
      subdirs.insert(sub);
      last_subdir = std::move(sub);
    }
  }
  r.subdir_count = static_cast<int64_t>(subdirs.size());
  return r;
}

PathStat path_statist(Db &db, const std::string &folder, int64_t filesize_min) {
  {
    Stmt c = db.prepare(
        "select dup_count, dup_size, subdir_count, alldir_count, "
        "file_count, filesize_sum, filesize_curr_sum, "
        "hashchecksum_count from path_stat where pathname = ? ;");
    c.bind(1, folder);
    if (c.step()) {
      PathStat r;
      r.dup_count = c.col_int(0);
      r.dup_size = c.col_opt_int(1);
      r.subdir_count = c.col_int(2);
      r.alldir_count = c.col_int(3);
      r.file_count = c.col_int(4);
      r.filesize_sum = c.col_opt_int(5);
      r.filesize_curr_sum = c.col_opt_int(6);
      r.hashchecksum_count = c.col_int(7);
      return r;
    }
  }
  PathStat r = compute_path_stat(db, folder, filesize_min);
  Stmt ins = db.prepare(
      "insert into path_stat (pathname, dup_count, dup_size, "
      "subdir_count, alldir_count, file_count, "
      "filesize_sum, filesize_curr_sum, hashchecksum_count) "
      "values ( ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ins.bind(1, folder);
  ins.bind(2, r.dup_count);
  bind_opt(ins, 3, r.dup_size);
  ins.bind(4, r.subdir_count);
  ins.bind(5, r.alldir_count);
  ins.bind(6, r.file_count);
  bind_opt(ins, 7, r.filesize_sum);
  bind_opt(ins, 8, r.filesize_curr_sum);
  ins.bind(9, r.hashchecksum_count);
  ins.run();
  db.commit();
  return r;
}

PathStat Fn_Path_Statist(Catalog &cat, const Settings &settings, const std::string &path_name) {
  return path_statist(cat.conn, path_name, settings.filesize_min);
}

void Fn_Path_stat_del_all(Db &db) {
  db.exec("delete from path_stat");
  db.commit();
}

void path_stat_del_single(Db &db, const std::string &pathname, bool commit) {
  Stmt d = db.prepare("delete from path_stat where pathname = ?");
  d.bind(1, pathname);
  d.run();
  if (commit) db.commit();
}

}  // namespace catalog
