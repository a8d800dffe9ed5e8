/*
 * Answers the review's questions with SQL over target_file and shapes the rows into lists in
 * memory; forget_file is the function that writes. Values are bound by position, so each bind
 * sequence has to follow its SQL text. For the duplicate list, master_only_rows or
 * master_relative_rows supplies rows ordered by size and checksum, group_rows turns them into
 * labelled groups, and apply_rule selects by those labels and class letters. When a file has gone,
 * forget_file collects the affected folders, a list of the kind cache_keys_for expands to the
 * folders above. No state is kept between calls.
 */
#include "review/logic.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "catalog/catalog.h"
#include "catalog/format.h"
#include "catalog/pathlevel.h"
#include "platform/platform.h"

namespace review {

namespace {

using catalog::Db;
using catalog::Stmt;

const std::string& SEP = platform::OS_PATHSPLITE;

size_t count_separators(const std::string& s) {
  size_t n = 0;
  for (size_t i = s.find(SEP); i != std::string::npos; i = s.find(SEP, i + SEP.size())) ++n;
  return n;
}

// Characters, not bytes: paths are UTF-8.
size_t char_length(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Spliced between a level condition and a folder condition: its one `?` takes the minimum size
// after any level value, and the closing "and" needs a condition behind it.
const char* const kQualifying = " filesize >= ? and dup_count > 1 and hashchecksum <> 'error' and ";

// The range on pathname is exact and never reads more rows than the level
// equality, which at level 4 also admits every sibling folder; without
// statistics SQLite would prefer the equality, so the range's index is named.

}  // namespace

// ---- master folder tree ----------------------------------------------------

std::vector<ChildFolder> child_folders_of(const std::string& level, const std::vector<std::string>& folders) {
  const size_t d = count_separators(level);
  std::vector<ChildFolder> out;
  std::set<std::string> seen;
  for (const std::string& f : folders) {
    // With level "/a/" (two separators), "/a/" itself is skipped, while "/a/b/c/" is cut to
    // "/a/b/c" and then "/a/b", which yields "/a/b/".
    if (count_separators(f) <= d) continue;
    std::string t = f;
    while (count_separators(t) > d) t = t.substr(0, t.rfind(SEP));
    if (!seen.insert(t).second) continue;
    out.push_back({t + SEP, platform::base_name(t)});
  }
  return out;
}

std::vector<ChildFolder> master_level_children(Db& db, const std::string& level, int64_t filesize_min) {
  catalog::PathLevelWhere lc = catalog::Fn_PathLevelWhere(level);
  Stmt st = db.prepare("select distinct pathname from target_file indexed by pathname_idx where " + lc.text + kQualifying +
                       catalog::under_folder("pathname") + " order by pathname ;");
  int i = catalog::bind_path_level(st, 1, lc);
  st.bind(i, filesize_min);
  catalog::bind_under_folder(st, i + 1, level);
  std::vector<std::string> folders;
  while (st.step()) folders.push_back(st.col_text(0));
  return child_folders_of(level, folders);
}

void sort_master_records(std::vector<MasterRecord>& records) {
  std::sort(records.begin(), records.end(), [](const MasterRecord& a, const MasterRecord& b) {
    return std::tie(a.dup_bytes, a.dups, a.subdirs, a.bytes, a.name) >
           std::tie(b.dup_bytes, b.dups, b.subdirs, b.bytes, b.name);
  });
}

// "/a/b/" loses its last separator, then its last piece, and gives "/a/"; "/a/" gives "/". A path
// with no separator left, such as "C:" from "C:/", is its own parent.
std::string parent_level(const std::string& level) {
  std::string p = level.substr(0, level.size() - std::min<size_t>(level.size(), SEP.size()));
  size_t i = p.rfind(SEP);
  if (i == std::string::npos) return platform::with_separator(p);
  std::string dir = p.substr(0, i);
  if (dir.empty()) dir = SEP;  // the root keeps its own separator, and only that one
  return platform::with_separator(dir);
}

// ---- related folders -------------------------------------------------------

std::vector<std::string> related_candidates(Db& db, const std::string& master, int64_t filesize_min) {
  // The inner query finds the checksums under master; the outer one looks for them anywhere, so
  // master's own folders are among the results.
  catalog::PathLevelWhere lc = catalog::Fn_PathLevelWhere(master);
  Stmt st = db.prepare(
      "select distinct pathname from target_file where hashchecksum in "
      "(select distinct hashchecksum from target_file indexed by pathname_idx where " +
      lc.text + kQualifying + catalog::under_folder("pathname") + ") order by pathname ;");
  int i = catalog::bind_path_level(st, 1, lc);
  st.bind(i, filesize_min);
  catalog::bind_under_folder(st, i + 1, master);
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.col_text(0));
  return out;
}

// Grouping by checksum makes shared content count once, however many copies lie on either side: a
// 100-byte file held twice in folder and once under master adds 1 to the count and 100 to the
// bytes.
std::pair<int64_t, int64_t> related_shared(Db& db, const std::string& folder, const std::string& master,
                                           int64_t filesize_min) {
  Stmt st = db.prepare(
      "\nselect count(hashchecksum), sum(filesize) from \n(select hashchecksum,filesize\n  from target_file\n"
      "  where\n    hashchecksum in\n        (select distinct hashchecksum\n            from target_file\n"
      "          where\n            filesize >= ? and dup_count > 1 and hashchecksum <> 'error' and pathname = ?\n"
      "          order by hashchecksum)\n    and\n    (pathname = ? OR " +
      catalog::under_folder("pathname") + " )\n  group by hashchecksum having count(hashchecksum)>1) ;");
  st.bind(1, filesize_min).bind(2, folder).bind(3, folder);
  catalog::bind_under_folder(st, 4, master);
  if (!st.step()) return {0, 0};
  return {st.col_int(0), st.is_null(1) ? 0 : st.col_int(1)};
}

int64_t own_size(Db& db, const std::string& folder) {
  Stmt st = db.prepare(" select sum(filesize) from target_file where pathname = ? ;");
  st.bind(1, folder);
  if (!st.step() || st.is_null(0)) return 0;
  return st.col_int(0);
}

// 1 of 8 bytes is 12.5 and gives "12%"; 3 of 8 is 37.5 and gives "38%".
std::string share_text(int64_t shared_bytes, int64_t own) {
  if (own == 0) return "0%";
  // As a float percentage format does it: quotient and product each rounded
  // to a double, then the product to a whole number, halves to even.
  double pct = static_cast<double>(shared_bytes) / static_cast<double>(own) * 100.0;
  // nearbyint follows the current rounding mode, so the mode is set for this one call and then put
  // back.
  int old = std::fegetround();
  std::fesetround(FE_TONEAREST);
  double r = std::nearbyint(pct);
  std::fesetround(old);
  return std::to_string(static_cast<long long>(r)) + "%";
}

void sort_related(std::vector<RelatedEntry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const RelatedEntry& a, const RelatedEntry& b) {
    return std::tie(a.shared_bytes, a.shared_count, a.share, a.folder, a.own_size) >
           std::tie(b.shared_bytes, b.shared_count, b.share, b.folder, b.own_size);
  });
}

// Integer division drops the fraction, so 2 of 3 gives 66, and 100 appears only once done reaches
// total.
int64_t percent_of(int64_t done, int64_t total) { return total == 0 ? 0 : done * 100 / total; }

// ---- duplicate file list ---------------------------------------------------

namespace {

std::vector<FileRow> read_rows(Stmt& st) {
  std::vector<FileRow> out;
  while (st.step()) out.push_back({st.col_text(0), st.col_text(1), st.col_int(2)});
  return out;
}

}  // namespace

// The folder and size conditions sit in the inner query alone, so copies outside master are listed
// too. The ordering is what brings equal checksums together for group_rows.
std::vector<FileRow> master_only_rows(Db& db, const std::string& master, int64_t filesize_min) {
  Stmt st = db.prepare(
      "\n-- filelist, master only\nselect\n    filename, hashchecksum, filesize\n  from target_file\n  where\n"
      "    hashchecksum in\n        (select\n            distinct hashchecksum\n          from target_file indexed by pathname_idx\n"
      "          where\n            filesize >= ? and dup_count > 1 and hashchecksum <> 'error' and\n            " +
      catalog::under_folder("pathname") + ")\n  order by\n    filesize desc, hashchecksum ; ");
  st.bind(1, filesize_min);
  catalog::bind_under_folder(st, 2, master);
  return read_rows(st);
}

// The innermost query takes the qualifying checksums directly in related; the grouped one keeps
// those with at least two records across related and master, one of them under master. Two copies
// in related alone are therefore left out.
std::vector<FileRow> master_relative_rows(Db& db, const std::string& master, const std::string& related,
                                          int64_t filesize_min) {
  const std::string under = catalog::under_folder("pathname");
  Stmt st = db.prepare(
      "select filename, hashchecksum, filesize from target_file\n"
      "  where (pathname = ? or " + under + ")\n"
      "    and hashchecksum in\n"
      "      (select hashchecksum from target_file\n"
      "        where (pathname = ? or " + under + ")\n"
      "          and hashchecksum in\n"
      "            (select distinct hashchecksum from target_file\n"
      "              where filesize >= ? and dup_count > 1 and hashchecksum <> 'error' and pathname = ?)\n"
      "        group by hashchecksum\n"
      "        having count(hashchecksum) > 1 and sum(case when " + under + " then 1 else 0 end) > 0)\n"
      "  order by filesize desc, hashchecksum ;");
  // Positions follow the text from top to bottom: related, master, related, master, minimum size,
  // related, master. A change to the SQL needs the same change here.
  int i = 1;
  st.bind(i++, related);
  i = catalog::bind_under_folder(st, i, master);
  st.bind(i++, related);
  i = catalog::bind_under_folder(st, i, master);
  st.bind(i++, filesize_min);
  st.bind(i++, related);
  catalog::bind_under_folder(st, i, master);
  return read_rows(st);
}

char class_letter(const std::string& path, const std::string& master, const std::string& related) {
  // Tested before master, so a file in a related folder inside master is a C, not an A.
  if (!related.empty() && platform::path_has_prefix(path, related)) return 'C';
  if (platform::path_has_prefix(path, master)) return 'A';
  return 'B';
}

// Zero padding makes text order equal number order up to 99999: class first, then depth, then
// length. With "/" as separator, "/a/b/c.txt" in class A gives "A0000300010".
std::string sort_key(char cls, const std::string& path) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%c%05zu%05zu", cls, count_separators(path), char_length(path));
  return buf;
}

// "abcdef12" becomes "abc..f12". Texts below three characters are shown whole on both sides, since
// the subtraction below would wrap for them.
std::string short_checksum(const std::string& checksum) {
  if (checksum.size() < 3) return checksum + ".." + checksum;
  return checksum.substr(0, 3) + ".." + checksum.substr(checksum.size() - 3);
}

namespace {

struct Working {
  std::string key;
  std::string path;
  int64_t filesize;
  std::string checksum;
  // Position in the query's rows, given before the group is sorted.
  int64_t row_id;
  char cls;
};

// Sorts by key, so master files come first and related ones last, with shallower and then shorter
// paths leading inside a class; equal keys fall back to the path for a fixed order.
void finish_group(std::vector<Working>& group, std::vector<CleanFile>& out) {
  std::sort(group.begin(), group.end(),
            [](const Working& a, const Working& b) { return std::tie(a.key, a.path) < std::tie(b.key, b.path); });
  for (size_t i = 0; i < group.size(); ++i) {
    const Working& w = group[i];
    std::string sc = short_checksum(w.checksum);
    std::string label;
    // Tested before the last-row case, so a group of one also gets "┬"; Not1 relies on each group
    // having exactly one such label.
    if (i == 0)
      label = catalog::Fn_FormatSize(w.filesize) + " ┬" + sc;
    else if (i + 1 == group.size())
      label = "└" + sc;
    else
      label = "├" + sc;
    out.push_back({label, w.path, w.row_id, w.cls});
  }
  group.clear();
}

}  // namespace

std::vector<CleanFile> group_rows(const std::vector<FileRow>& rows, const std::string& master,
                                  const std::string& related) {
  std::vector<CleanFile> out;
  std::vector<Working> group;
  int64_t id = 1;
  for (const FileRow& r : rows) {
    // A new checksum closes the group, so rows of one checksum that are not adjacent would form
    // separate groups.
    if (!group.empty() && group.front().checksum != r.hashchecksum) finish_group(group, out);
    char cls = class_letter(r.filename, master, related);
    group.push_back({sort_key(cls, r.filename), r.filename, r.filesize, r.hashchecksum, id++, cls});
  }
  if (!group.empty()) finish_group(group, out);
  return out;
}

std::optional<Mode> mode_from_name(const std::string& name) {
  static const std::pair<const char*, Mode> names[] = {{"Not1", Mode::Not1},         {"Master", Mode::Master},
                                                       {"NotMaster", Mode::NotMaster}, {"Relative", Mode::Relative},
                                                       {"Toggle", Mode::Toggle},     {"None", Mode::None}};
  for (const auto& [n, m] : names)
    if (name == n) return m;
  return std::nullopt;
}

// Only Toggle looks at selected; the other rules decide from the row alone, so the former
// selection is replaced. The ids keep the order of rows.
std::vector<int64_t> apply_rule(Mode mode, const std::vector<CleanFile>& rows, const std::set<int64_t>& selected) {
  std::vector<int64_t> out;
  for (const CleanFile& r : rows) {
    bool pick = false;
    switch (mode) {
      // The first row of a group is recognised by the "┬" that finish_group wrote, so changing the
      // labels changes this rule.
      case Mode::Not1: pick = r.label.find("┬") == std::string::npos; break;
      case Mode::Master: pick = r.cls == 'A'; break;
      case Mode::NotMaster: pick = r.cls != 'A'; break;
      case Mode::Relative: pick = r.cls == 'C'; break;
      case Mode::Toggle: pick = selected.count(r.row_id) == 0; break;
      case Mode::None: break;
    }
    if (pick) out.push_back(r.row_id);
  }
  return out;
}

// ---- delete and archive ----------------------------------------------------

std::string folder_part(const std::string& path) { return platform::parent_folder(path); }

// "/a/b" splits into "", "a" and "b" and gives the keys "/", "/a/" and "/a/b/".
std::vector<std::string> cache_keys_for(const std::vector<std::string>& folders) {
  std::set<std::string> keys;
  for (const std::string& f : std::set<std::string>(folders.begin(), folders.end())) {
    std::vector<std::string> pieces;
    size_t i = 0;
    for (;;) {
      size_t j = f.find(SEP, i);
      pieces.push_back(f.substr(i, j == std::string::npos ? std::string::npos : j - i));
      if (j == std::string::npos) break;
      i = j + SEP.size();
    }
    // A root such as "/" splits into two empty pieces; the second names nothing.
    while (pieces.size() > 1 && pieces.back().empty()) pieces.pop_back();
    std::string key;
    for (const std::string& p : pieces) {
      key += p + SEP;
      keys.insert(key);
    }
  }
  return {keys.begin(), keys.end()};
}

std::optional<std::string> archive_name(const std::string& name, const std::function<bool(const std::string&)>& taken) {
  if (!taken(name)) return name;
  std::string stem = name;
  std::string ext;
  size_t dot = name.rfind('.');
  // A dot preceded only by dots starts no extension: ".profile" becomes ".profile_001", while
  // "photo.tar.gz" becomes "photo.tar_001.gz".
  if (dot != std::string::npos && name.find_first_not_of('.') < dot) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  for (int i = 1; i <= 999; ++i) {
    char num[8];
    std::snprintf(num, sizeof num, "%03d", i);
    std::string candidate = stem + "_" + num + ext;
    if (!taken(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<FileRecord> file_record(Db& db, const std::string& filename) {
  Stmt st = db.prepare("select hashchecksum, filesize, modifytime from target_file where filename = ? ;");
  st.bind(1, filename);
  if (!st.step()) return std::nullopt;
  return FileRecord{st.is_null(0) ? std::string() : st.col_text(0), st.col_int(1), st.col_double(2)};
}

void forget_file(Db& db, const std::string& path, std::vector<std::string>& done_path) {
  std::optional<std::string> item_hash;
  {
    // Read before the delete, which takes the checksum with it.
    Stmt st = db.prepare("select hashchecksum from target_file where filename = ? ;");
    st.bind(1, path);
    if (st.step()) item_hash = st.col_opt_text(0);
  }
  {
    Stmt st = db.prepare("delete from target_file where filename = ? ;");
    st.bind(1, path);
    st.run();
  }
  done_path.push_back(folder_part(path));
  // Without a checksum there are no copies whose count could change.
  if (!item_hash) return;
  // The copies left are the rows of this listing, so they are counted here.
  int64_t left = 0;
  {
    Stmt st = db.prepare("select filename from target_file where hashchecksum = ? ;");
    st.bind(1, *item_hash);
    for (; st.step(); ++left) done_path.push_back(folder_part(st.col_text(0)));
  }
  // Of three copies two are left after the delete, and both get dup_count 2; with none left there
  // is no row to update.
  if (left != 0) {
    Stmt st = db.prepare("update target_file set dup_count = ? where hashchecksum = ?");
    st.bind(1, left).bind(2, *item_hash);
    st.run();
  }
}

}  // namespace review
